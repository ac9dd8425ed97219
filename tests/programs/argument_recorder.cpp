// Test helper: writes its process id and then each argument after the first, one per line, into
// the file named by the first argument (through a temporary file and a rename, so a reader never
// sees half of it). Exits with status 0.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string target = argv[1];
  const std::string temporary = target + ".partial";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << ::getpid() << "\n";
    for (int i = 2; i < argc; ++i) out << argv[i] << "\n";
  }
  return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 1;
}
