#pragma once

namespace core {

/// Which face of the program is at work.
enum class Face { Window, Apply };

/// A face's name in the audit trail: "window" or "korvinet-apply".
constexpr const char* face_name(Face face) {
  return face == Face::Window ? "window" : "korvinet-apply";
}

}  // namespace core
