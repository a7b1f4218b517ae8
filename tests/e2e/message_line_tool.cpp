// vox_message_line: reads the dialog manager's messages, one a line (as
// mosquitto_sub prints them), and prints each as a readable line.
#include <iostream>
#include <string>

#include "tests/e2e/message_line.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << vox::e2e::describeMessage(line) << std::endl;
  }
  return 0;
}
