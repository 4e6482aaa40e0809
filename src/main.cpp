// Command-line arguments and the environment are not read: the console
// dialog is the program's only input besides the transform file.
#include "dialog/run.h"

int main() { return ondrel::run_program(); }
