#pragma once
// The program's pictures, linked in as PNG files: a table that resources/icons/icongen.cpp
// writes (--embed) from the same drawings as the Windows program's .ico files.

#include <cstddef>
#include <span>

namespace forms::qt {

struct EmbeddedImage {
  const char* Name;  // the resource name, as the Windows program's resources give it
  int Size;          // width and height in pixels
  const unsigned char* Data;
  std::size_t Length;
};

// Every frame of every picture; a name may have several sizes.
std::span<const EmbeddedImage> EmbeddedImages();

}  // namespace forms::qt
