// twsim.exe asks the machine's own DirectSound whether it takes a WAV
// file's format, as the sound module asks it: a device on a window of its
// own at normal cooperative level, and a static buffer with volume and pan
// control (the module's flags) as large as the file's sound data.
// Windows build only.
#pragma once

#include "check.h"

// The machine's DirectSound as the check's judge of formats. Where no
// device can be had (no dsound.dll, no sound device), `ask` is empty and
// `name` says why: the check then gives the format table's answers.
DirectSoundAnswer MachineDirectSound();
