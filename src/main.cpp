// The program entry: runs the tool with the log provider installed.
#include "VeskLogProvider.h"
#include "VeskLogToXml.h"

int main(int argc, char** argv) { return VeskLogToXmlMain(argc, argv, RegisterVeskLogProvider); }
