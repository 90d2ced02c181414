// The one translation unit that holds stb_image and stb_image_write. Only
// the PNG codec is compiled in, reading from memory: the front end opens the
// files itself so that it can name the reason when one cannot be read.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The host interface cannot describe a larger side (16-bit rectangles).
#define STBI_MAX_DIMENSIONS 32767
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
