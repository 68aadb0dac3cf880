#pragma once
// Reading an image file into a tensor with the axis order [C, X, Y, Z]:
// channels, rows, columns, planes of a stack.
#include <ATen/core/Tensor.h>

#include <string>

// Decodes `image_path` (TIFF, PNG or JPEG) into a tensor [C, rows, columns,
// planes] of the file's sample type (8-bit unsigned, 16-bit unsigned widened
// to 32-bit signed with values unchanged, or 32-bit float). Files with more
// than three samples per pixel keep only the third one (index 2). The tensor
// is a view over the decoded samples, in pinned host memory when asked.
// ValueError for a missing, unreadable, truncated or unsupported file;
// RuntimeError for pinned memory without a CUDA device.
at::Tensor imread(const std::string& image_path, bool pin_memory = false);
