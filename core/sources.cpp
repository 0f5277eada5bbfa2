#include "core/sources.h"

namespace core {

std::string entry_line(Subtree subtree, std::string_view branch, Repository repository) {
  std::string line = "deb [arch=amd64] ";
  line += RepositoryBaseUrl;
  if (subtree == Subtree::Stable) {
    line += "/astra/stable/1.8_x86-64/";
  } else {
    line += "/astra/frozen/1.8_x86-64/";
    line += branch;
    line += '/';
  }
  line += repository == Repository::Main ? "main-repository/" : "extended-repository/";
  line += " 1.8_x86-64 main contrib non-free non-free-firmware";
  return line;
}

std::string sources_list(Subtree subtree, std::string_view branch) {
  return entry_line(subtree, branch, Repository::Main) + '\n' +
         entry_line(subtree, branch, Repository::Extended) + '\n';
}

}  // namespace core
