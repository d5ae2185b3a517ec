// The 16-byte identifiers as 32 hexadecimal digits, and the small text forms
// the tool prints.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::tool {

// The application that the tool hosts and looks for unless --app names one.
extern const uint8_t kToolApplication[16];

// 32 hex digits, dashes and braces allowed anywhere; false otherwise.
bool ParseGuid(const std::string& text, uint8_t out[16]);
std::string FormatGuid(const uint8_t guid[16]);
void RandomGuid(uint8_t out[16]);

// The bytes as text when all are printable, otherwise as hex.
std::string Printable(const uint8_t* bytes, uint32_t size);
// A zero-ended text field of the given width, never read past it.
std::string FieldText(const void* field, uint32_t width);

}  // namespace tarn::tool
