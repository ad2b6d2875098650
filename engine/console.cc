#include "engine/console.h"

#include <cstdio>

namespace tillgate {

void ReadKeyStop() {}

std::string ReadConsoleLine() {
  std::string line;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
    line.push_back(static_cast<char>(c));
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
