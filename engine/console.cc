#include "engine/console.h"

#include <cstdio>

namespace tillgate {

void ReadKeyStop() {}

std::string ReadConsoleLine() {
  std::string line;
  int c = std::getchar();
  for (; c != EOF && c != '\n'; c = std::getchar()) line.push_back(static_cast<char>(c));
  // One CR before the LF goes, as text-mode input drops it (answers from a
  // file made on Windows, the Windows console).
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int ReadConsoleKey() {
  const int key = std::getchar();
  if (key != EOF && key != '\n') {
    int c;
    do {
      c = std::getchar();
    } while (c != EOF && c != '\n');
  }
  return key;
}

}  // namespace tillgate
