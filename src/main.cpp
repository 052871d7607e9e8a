// The program entry: installs the log provider and runs the tool.
#include "VeskLogToXml.h"
#include "VeskLogProvider.h"

int main(int argc, char** argv) {
  RegisterVeskLogProvider();
  return VeskLogToXmlMain(argc, argv);
}
