// brenvik-cli: the headless front end on the same engine as the window.

#include "cli/command_line.h"
#include "speech/model_loader.h"

int main(int argc, char** argv)
{
    return run_command_line(argc, argv, speech::load_model);
}
