/*
 * Console helpers for twsim.exe on Windows: owning a console, waiting before exit, ANSI output.
 */
#include "explorer_console.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

bool OwnsConsole() {
    DWORD processes[2];
    // A count of 1 means no other process shares it.
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForEnter() {
    std::cout << "\nPress Enter to close this window." << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

void ShowAnsiText() {
    if (GetConsoleWindow() != nullptr) SetConsoleOutputCP(GetACP());
}
