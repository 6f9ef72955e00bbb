// The program's entry point. Everything it runs lives in the engine folders so that the
// tests link the same code without a second main.
#include "engine/platform/windows/ProcessEntry.h"

int main(int argc, char** argv) { return ProcessEntry(argc, argv); }
