// twsim.exe started from Explorer (a double-click, or a folder dropped on
// it) gets a console of its own, which closes when the program ends: it
// must wait for Enter, or the builder never reads a word. Started from a
// command prompt it shares that prompt's console and must not wait.
// Windows build only.
#pragma once

// Whether this process is the only one on its console.
bool OwnsConsole();

// Prints a line asking for Enter and reads one line (or the end of input).
void WaitForEnter();

// Text written to the console is shown in the ANSI code page, as the
// module's paths are spelled.
void ShowAnsiText();
