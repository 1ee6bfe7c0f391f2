#pragma once
// Hands the heap's free pages back to the system. After a large structure has been let go
// (a window's pictures and caches), the allocator keeps the freed pages for later use; an
// application at rest in the tray should not hold them.

namespace pemblo {

void returnFreeMemory();

}  // namespace pemblo
