/*
 * Checks a loaded module's two exports and reads its gauge table. Gauges and FindGauge dereference
 * linkage_, so they suit only a module that passed CheckExports.
 */
#include "module.h"

#include <strings.h>

bool LoadedModule::CheckExports(std::string* error) const {
    auto fail = [&](std::string text) {
        if (error != nullptr) *error = std::move(text);
        return false;
    };
    if (importTable_ == nullptr || linkage_ == nullptr) {
        return fail(path_ + " is not a gauge module: it does not export ImportTable and Linkage");
    }
    if (importTable_->panelServicesId != kPanelServicesId || linkage_->id != kLinkageId) {
        return fail(path_ + " is not a gauge module: unexpected ImportTable or Linkage identifier");
    }
    return true;
}

std::vector<GaugeHeader*> LoadedModule::Gauges() const {
    std::vector<GaugeHeader*> gauges;
    GaugeHeader* const* table = linkage_->gauges;
    // Stops at the first null entry, or after 256 entries when the table has no null entry.
    for (size_t i = 0; i < kMaxGaugesPerModule && table[i] != nullptr; ++i) gauges.push_back(table[i]);
    return gauges;
}

GaugeHeader* LoadedModule::FindGauge(std::string_view name) const {
    for (GaugeHeader* gauge : Gauges()) {
        // Comparing lengths first makes strncasecmp cover the whole name, so "gauge" does not
        // match "gauge1".
        if (gauge->name != nullptr && name.size() == std::char_traits<char>::length(gauge->name) &&
            strncasecmp(gauge->name, name.data(), name.size()) == 0) {
            return gauge;
        }
    }
    return nullptr;
}
