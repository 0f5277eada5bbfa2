# Turns core/branches.txt (one frozen branch a line, oldest first) into the
# program's table: BRANCHES in, OUTPUT the header core/branches.h includes.
file(STRINGS ${BRANCHES} branches REGEX "^[0-9.]+$")
list(LENGTH branches count)
list(TRANSFORM branches PREPEND "\"")
list(TRANSFORM branches APPEND "\"")
list(JOIN branches ", " items)
file(WRITE ${OUTPUT}.new
  "// Made from core/branches.txt by cmake/branch_table.cmake.\n"
  "inline constexpr std::array<std::string_view, ${count}> FrozenBranches = {${items}};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
