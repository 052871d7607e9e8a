// The program entry: installs the log provider and runs the tool.
#include "VeskLogProvider.h"
#include "VeskLogToXml.h"

int main(int argc, char** argv) {
  RegisterVeskLogProvider();
  return VeskLogToXmlMain(argc, argv);
}
