#pragma once

// Files, sockets and other handles the process holds open (descriptors on
// Unix, kernel handles on Windows), to show that something gives its own back.
int open_handles();
