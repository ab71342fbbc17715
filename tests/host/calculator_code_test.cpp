// The host's variable store and calculator-code evaluator: what it reads,
// writes and refuses, and tooltip texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "calculator_code.h"

namespace {

// Keys match with case ignored and with blanks around ':' and ',' dropped. The unit is no part of
// identity, so a name with a missing or different unit still reaches the stored entry.
TEST(VariableStore, NamesCompareWithoutCaseAndBlanksAroundSeparators) {
    VariableStore store;
    ASSERT_TRUE(store.Set("A:Eng Oil Pressure:1,psi", 42));
    const char* sameVariable[] = {"A:ENG OIL Pressure:1, psi", "a:eng oil pressure : 1 , psi", " A : Eng Oil Pressure:1",
                                  "A:Eng Oil Pressure:1,bar"};
    // Each spelling must yield the stored 42 instead of the -1 given as the second argument.
    for (const char* name : sameVariable) EXPECT_EQ(store.Value(name, -1), 42) << name;

    // A different index or prefix letter, a dropped index, or a blank removed inside the words
    // each names a separate variable, so Find returns nothing.
    const char* otherVariables[] = {"A:Eng Oil Pressure:2,psi", "L:Eng Oil Pressure:1,psi", "A:Eng Oil Pressure,psi",
                                    "A:EngOil Pressure:1,psi"};
    for (const char* name : otherVariables) EXPECT_FALSE(store.Find(name).has_value()) << name;

    // The unit is kept as last given, not converted.
    EXPECT_EQ(store.Find("A:Eng Oil Pressure:1")->unit, "psi");
    // Writing under another spelling and unit updates the same entry: its unit becomes bar and no
    // second entry appears, as the size check below shows.
    store.Set("A:eng oil pressure:1, bar", 3);
    EXPECT_EQ(store.Find("A:Eng Oil Pressure:1,psi")->unit, "bar");
    EXPECT_EQ(store.All().size(), 1u);
}

TEST(VariableStore, RefusesMalformedNames) {
    VariableStore store;
    // Covers an empty text, a missing prefix, the prefix letter X, a two-letter prefix, an empty
    // name, an empty index between colons, and names carrying calculator-code parentheses, whole
    // or stray.
    const char* malformed[] = {"", "Eng Oil Pressure", "X:Eng", "AB:Eng", "A:", "A:Eng::1", "(A:Eng)", "A:Eng)", ":x"};
    for (const char* name : malformed) {
        EXPECT_FALSE(store.Set(name, 1)) << '"' << name << '"';
        // ParseVariableName must refuse exactly what Set refuses, so the two stay in step.
        EXPECT_FALSE(ParseVariableName(name).has_value()) << '"' << name << '"';
    }
    // A refused Set adds nothing to the store.
    EXPECT_TRUE(store.All().empty());
}

// Expected outcome of evaluating one text; an empty optional means that output must still hold its
// start value afterwards.
struct Evaluation {
    const char* code;
    int32_t returned;
    std::optional<double> number;  // stored into the double result; nothing when left alone
    std::optional<int32_t> integer;
};

TEST(CalculatorCode, ReadsAndWrites) {
    // Start values that no case produces, so a result the evaluator left alone can be told apart
    // from one it wrote.
    const double sentinel = -777.0;
    // Reads accept one name inside one or two pairs of parentheses. The int result is truncated
    // towards zero and clamped to the int32 range, so -2.75 gives -2 and 1e12 gives 2147483647. An
    // unknown aircraft variable, the E: prefix, two reads, three pairs of parentheses, an unclosed
    // one and an empty text all return 0 and write nothing.
    const Evaluation cases[] = {
        {"(A:Eng Oil Pressure:1,psi)", 1, 61.5, 61},
        {"((A:ENG OIL Pressure:1, psi))", 1, 61.5, 61},
        {"  ( (a:eng oil pressure:1 , psi) )  ", 1, 61.5, 61},
        {"(A:Eng Oil Pressure:1)", 1, 61.5, 61},
        {"(L:Minus, number)", 1, -2.75, -2},   // integer result truncates towards zero
        {"(L:Never Written, number)", 1, 0.0, 0},  // locals read 0 until written
        {"(A:Never Set:1, psi)", 0, std::nullopt, std::nullopt},
        {"(A:Huge, number)", 1, 1e12, std::numeric_limits<int32_t>::max()},
        {"(A:Tiny, number)", 1, -1e12, std::numeric_limits<int32_t>::min()},
        {"", 0, std::nullopt, std::nullopt},
        {"()", 0, std::nullopt, std::nullopt},
        {"(((L:Minus, number)))", 0, std::nullopt, std::nullopt},
        {"(L:Minus, number", 0, std::nullopt, std::nullopt},
        {"(E:SIMULATION TIME, seconds)", 0, std::nullopt, std::nullopt},
        {"(L:a) (L:b)", 0, std::nullopt, std::nullopt},
        {"1 (>L:Written, number)", 1, std::nullopt, std::nullopt},  // a write leaves the results alone
    };
    for (const Evaluation& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh store for each case, so a write in one text cannot change what a later case
        // reads.
        VariableStore store;
        store.Set("A:Eng Oil Pressure:1,psi", 61.5);
        store.Set("L:Minus,number", -2.75);
        store.Set("A:Huge,number", 1e12);
        store.Set("A:Tiny,number", -1e12);
        double number = sentinel;
        int32_t integer = -777;
        const char* text = "untouched";
        // 1 marks a text that was evaluated, 0 one that was refused.
        EXPECT_EQ(ExecuteCalculatorCode(store, c.code, &number, &integer, &text), c.returned);
        EXPECT_EQ(number, c.number.value_or(sentinel));
        EXPECT_EQ(integer, c.integer.value_or(-777));
        // None of these cases fills the text output.
        EXPECT_STREQ(text, "untouched");
    }
    VariableStore store;
    // A null code with null outputs is refused with 0.
    EXPECT_EQ(ExecuteCalculatorCode(store, nullptr, nullptr, nullptr, nullptr), 0);
}

// A write is a plain decimal number, then optional blanks, then (>L:name). A '+' sign, a word,
// nan, a missing '>' or ')', an empty target, two numbers, or an A: target are each refused with
// nothing stored.
TEST(CalculatorCode, WritesSetLocalVariablesOnly) {
    struct Write {
        const char* code;
        int32_t returned;
        std::optional<double> stored;  // value of L:Target afterwards
    };
    const Write cases[] = {
        {"1 (>L:Target,number)", 1, 1.0},
        {"-1 (>L:Target, number)", 1, -1.0},
        {"0.25 (>l:target , number)", 1, 0.25},
        {"-2147483648 (>L:Target,number)", 1, -2147483648.0},
        {"  7   (>L:Target)  ", 1, 7.0},
        {"7(>L:Target)", 1, 7.0},
        {"1 (>A:Target,number)", 0, std::nullopt},  // aircraft variables are not written
        {"+1 (>L:Target,number)", 0, std::nullopt},
        {"x (>L:Target,number)", 0, std::nullopt},
        {"nan (>L:Target,number)", 0, std::nullopt},
        {"1 (L:Target,number)", 0, std::nullopt},
        {"1 (>L:Target,number", 0, std::nullopt},
        {"1 (>)", 0, std::nullopt},
        {"1 2 (>L:Target,number)", 0, std::nullopt},
    };
    for (const Write& c : cases) {
        SCOPED_TRACE(c.code);
        VariableStore store;
        // No outputs are passed, since a write never fills them.
        EXPECT_EQ(ExecuteCalculatorCode(store, c.code, nullptr, nullptr, nullptr), c.returned);
        // A lookup without a unit finds L:Target whatever unit the write used.
        const auto found = store.Find("L:Target");
        // ASSERT ends the case here when presence already differs, before the dereference below.
        ASSERT_EQ(found.has_value(), c.stored.has_value());
        if (found) {
            EXPECT_EQ(found->value, *c.stored);
        } else {
            // A refused write must leave the store empty, not holding some other variable.
            EXPECT_TRUE(store.All().empty());
        }
    }
}

// Every text given to the service is logged as passed, whether or not it evaluates; a null text is
// logged as an empty string.
TEST(CalculatorCode, ServiceLogsEveryTextExactly) {
    CalculatorCodeService service;
    double d = 0;
    service.Execute("(A:Eng Oil Pressure:1,psi)", &d, nullptr, nullptr);
    service.Execute("1 (>L:x, number)", nullptr, nullptr, nullptr);
    service.Execute("not code at all", nullptr, nullptr, nullptr);
    service.Execute(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(service.log,
              (std::vector<std::string>{"(A:Eng Oil Pressure:1,psi)", "1 (>L:x, number)", "not code at all", ""}));
    // The write in the second call lands in the service's own variable store.
    EXPECT_EQ(service.variables.Value("L:x"), 1.0);
}

// The watcher is called once for each access in a text the service parses, even when the read then
// fails. It gets the key in upper case without the unit, the spelling with blanks around
// separators removed but case kept, whether it was a write, and the value read or written.
TEST(CalculatorCode, AWatcherGetsEachAccessAsParsedAndItsResult) {
    CalculatorCodeService service;
    service.variables.Set("A:Eng Oil Pressure:1,psi", 61.5);
    std::vector<CodeAccess> seen;
    service.watch = [&](const CodeAccess& access) { seen.push_back(access); };
    struct Case {
        const char* code;
        int32_t evaluated;
        const char* key;
        const char* spelling;  // "" for a text that reaches no watcher
        bool write;
        double value;
        int32_t intResult;  // what the module gets
    };
    // The cases run in order against one service, so L:ApuStart reads 0 before the -1 write and -1
    // after it. A write leaves the int result at -7. A write to an aircraft variable, or a text
    // that is not code, reaches no watcher.
    const Case cases[] = {
        {"((A:IS SLEW ACTIVE, bool))", 0, "A:IS SLEW ACTIVE", "A:IS SLEW ACTIVE,bool", false, 0.0, -7},
        {"(A:Eng Oil Pressure : 1 , psi)", 1, "A:ENG OIL PRESSURE:1", "A:Eng Oil Pressure:1,psi", false, 61.5, 61},
        {"(L:ApuStart, number)", 1, "L:APUSTART", "L:ApuStart,number", false, 0.0, 0},
        {"-1 (>L:ApuStart, number)", 1, "L:APUSTART", "L:ApuStart,number", true, -1.0, -7},
        {"(L:ApuStart)", 1, "L:APUSTART", "L:ApuStart", false, -1.0, -1},
        {"2 (>A:Eng Oil Pressure:1,psi)", 0, "", "", false, 0.0, -7},
        {"not code", 0, "", "", false, 0.0, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        seen.clear();
        // Start value that stays when the service fills no int result.
        int32_t result = -7;
        EXPECT_EQ(service.Execute(c.code, nullptr, &result, nullptr), c.evaluated);
        EXPECT_EQ(result, c.intResult);
        if (std::string(c.spelling).empty()) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].name.key, c.key);
        EXPECT_EQ(seen[0].spelling, c.spelling);
        EXPECT_EQ(seen[0].write, c.write);
        EXPECT_EQ(seen[0].value, c.value);
    }
}

// Code between %( and )% is evaluated. With !d! after it the value is shown rounded to a whole
// number: 45.5 gives 46, 0.125 gives 0, and -0.4 gives 0 with no sign. Without a format it is
// shown as read, as 0.125, and an unknown variable shows 0.
TEST(Tooltip, CodeBetweenPercentSignsShownAsWholeNumber) {
    VariableStore store;
    store.Set("A:Eng Oil Pressure:1,psi", 45.5);
    store.Set("A:General Eng1 Oil Temperature,Celsius", -0.4);
    store.Set("L:Ratio,number", 0.125);
    struct Case {
        std::string tooltip, shown;
    };
    // A format other than !d! is left in the text after the value, and a % not followed by (
    // passes through unchanged.
    const Case cases[] = {
        {"Engine 1 Oil Pressure (%((A:ENG OIL Pressure:1, psi))%!d!PSI)", "Engine 1 Oil Pressure (46PSI)"},
        {"T %((A:GENERAL ENG1 OIL TEMPERATURE, celsius))%!d!\xB0" "C", "T 0\xB0" "C"},  // no "-0"
        {"%((A:Not Known, psi))%!d! psi", "0 psi"},
        {"%((L:Never, number))%!d!", "0"},
        {"a %((L:Ratio))%!d! b %((A:Eng Oil Pressure:1))%!d! c", "a 0 b 46 c"},
        {"%((L:Ratio))%", "0.125"},
        {"%((L:Ratio))%!4.2f!", "0.125!4.2f!"},  // an unsupported format stays visible
        {"Engine 1 Vibration", "Engine 1 Vibration"},
        {"100% sure", "100% sure"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EvaluateTooltip(store, c.tooltip), c.shown) << c.tooltip;
}

}  // namespace
