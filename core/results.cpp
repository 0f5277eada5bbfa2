#include "core/results.h"

namespace core {

namespace {

// Each result's name and exit status.
struct ResultInfo {
  Result result;
  const char* name;
  int exit;
};
constexpr ResultInfo kResults[] = {
    {Result::Ok, "ok", 0},
    {Result::Refused, "refused", 3},
    {Result::WriteFailed, "write-failed", 4},
    {Result::RefreshFailed, "refresh-failed", 5},
    {Result::UpdateFailed, "update-failed", 6},
    {Result::Busy, "busy", 7},
    {Result::Interrupted, "interrupted", 8},
};

const ResultInfo& info(Result result) {
  for (const ResultInfo& i : kResults)
    if (i.result == result) return i;
  return kResults[0];
}

}  // namespace

Result status_of(Activation::Status status) {
  switch (status) {
    case Activation::Status::Ok:
      return Result::Ok;
    case Activation::Status::Refused:
      return Result::Refused;
    case Activation::Status::WriteFailed:
      return Result::WriteFailed;
    case Activation::Status::RefreshFailed:
      return Result::RefreshFailed;
  }
  return Result::Refused;
}

const char* status_name(Result result) { return info(result).name; }

int exit_status(Result result) { return info(result).exit; }

}  // namespace core
