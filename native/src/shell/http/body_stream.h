// A request body sent as it is read: the in-memory bytes of a multipart form with file ranges
// spliced in, each read from its open file while the request goes out. So an upload of a 1 GiB
// file holds no more than a small buffer of it. The stream is seekable, so the HTTP library can
// send it again (after a redirect or a dropped keep-alive connection).
#pragma once

#include <gio/gio.h>

#include <vector>

#include "shell/http/body_file.h"

namespace shell {

// A new stream (the caller unrefs it) over `body` (referenced, not copied) with `files` spliced
// in; `total` receives its length. A file that is shorter than its range, or whose size differs
// from the size it had when it was opened, fails the read with a text that names the file.
// The domain of those read failures (the file's own trouble, not the network's).
GQuark body_stream_error_quark();

GInputStream* body_stream_new(GBytes* body, const std::vector<BodyFileRange>& files, goffset* total);

}  // namespace shell
