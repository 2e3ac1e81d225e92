#include "Platform/Core/QVKCommandLine.h"

#include <cstdio>

namespace {

void PrintUsage() {
  std::printf("Usage: qvksim [QVKSite=<site folder>] [QVKJob=<job file>] [options]\n"
              "\n"
              "  QVKSite=<site folder>     the site folder to load\n"
              "  QVKJob=<job file>         run the job file and exit\n"
              "  -QVKProjectDir=<folder>   the project folder (holds Data and Plugins)\n"
              "  -QVKSavedDir=<folder>     the folder for runs, settings and caches\n"
              "  -QVKMapsDir=<folder>      the folder of installed maps\n"
              "  -help                     show this text\n");
}

} // namespace

int main(int argc, char** argv) {
  qvk::CommandLine::Set(argc, argv);
  if (qvk::CommandLine::HasFlag("help") || qvk::CommandLine::HasFlag("h")) {
    PrintUsage();
    return 0;
  }
  std::printf("qvksim: the simulator is not complete yet; run with -help for its switches.\n");
  return 0;
}
