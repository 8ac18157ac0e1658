// The static file server: answers a request whose path names a file or directory of a read-only
// tree. The handler it returns only reads the tree; safe from any thread.
#pragma once

#include "platform/http/file_tree.h"
#include "platform/http/handler.h"

namespace platform::http {

// Serves `root`: a file with its type taken from its extension (else detected from its bytes),
// "Accept-Ranges: bytes", its Content-Length and byte ranges (206, multipart/byteranges, 416); a
// directory by its index.html or as a listing. A missing name gets the not-found reply; the
// non-canonical forms (".../index.html", a file with a trailing "/", a directory without one) get
// 301 to the canonical one. No Last-Modified and no ETag are sent.
Handler FileServer(FileTree root);

}  // namespace platform::http
