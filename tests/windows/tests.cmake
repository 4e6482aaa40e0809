# Tests of the Windows build that run under Wine (included when cross
# compiling for Windows with an emulator).
