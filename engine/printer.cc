/*
 * Printers start with UTF-8 lines; the factory maps TYPE_FILE to the file printer and every other
 * type to null.
 */
#include "engine/printer.h"

#include "engine/printer_file.h"

namespace tillgate {

Printer::Printer() : encoding_(ENCODING_UTF8) {}

Printer::~Printer() {}

Printer* Printer::CreateInstance(Type type) {
  if (type == TYPE_FILE) return new PrinterFile();
  return nullptr;
}

}  // namespace tillgate
