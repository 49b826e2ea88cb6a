#pragma once

#include "speech/speech_model.h"

// brenvik-cli's commands as given on its command line; the exit code.
// `speech_model` loads the model a check listens with (the program's is
// Vosk's), unless --without-speech asks for none.
int run_command_line(int argc, char** argv, speech::ModelLoader speech_model);
