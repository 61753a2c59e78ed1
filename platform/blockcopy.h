#pragma once
// Bulk copies of stream data (DMA blocks, file slots). The processor's
// string copy, which memcpy uses for blocks of this size, runs at a tenth
// of its speed when the destination lies less than 64 bytes above the
// source modulo a page (4K aliasing: each store seems to feed the next
// load). A block copied between page-aligned buffers never does; one copied
// to the place of its file offset in a page-aligned ring often does. Such a
// copy runs backwards here, in 64-byte pieces, where no load follows a
// store to the same place in a page.
#include <cstddef>

namespace plat {

// memcpy for buffers that do not overlap.
void CopyBlock(void* destination, const void* source, size_t bytes);

} // namespace plat
