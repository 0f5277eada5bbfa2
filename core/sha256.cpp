/*
 * Hashes a buffer in one call through a GLib checksum; empty data skips the loop and gives the
 * digest of no bytes.
 */
#include "core/sha256.h"

#include <glib.h>

#include <memory>

#include "core/owned.h"

namespace core {

std::string sha256_hex(std::string_view data) {
  const Owned<GChecksum, g_checksum_free> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  // Fed in pieces: g_checksum_update takes a signed length.
  constexpr size_t kPiece = 1 << 30;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const size_t n = std::min(kPiece, data.size() - at);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(data.data() + at),
                      static_cast<gssize>(n));
  }
  // The string belongs to the checksum, so it is copied out before that is freed.
  return g_checksum_get_string(checksum.get());
}

}  // namespace core
