#pragma once
// The binding of the outside PPP library Velstack: four plain C entry points,
// loaded once per process from a file that only root or the service's own
// user can have written.

#include <cstdint>
#include <string>

using TVelstackInit = void* (*)(const char* Json);
using TVelstackRun = int32_t (*)(void* Context);
using TVelstackStop = void (*)(void* Context);
using TVelstackDeinit = void (*)(void* Context);

struct TVelstackApi {
  TVelstackInit Init = nullptr;
  TVelstackDeinit Deinit = nullptr;
  TVelstackRun Run = nullptr;
  TVelstackStop Stop = nullptr;
};

// The library's file: the service key's value Library, else libvelstack.so
// beside the program.
std::string GetVelstackLibraryPath();

// Why Path may not be loaded: it must be an absolute path to a regular file
// owned by root or this process's user, neither the file nor its folder
// writable by anyone else. Empty when it may.
std::string CheckVelstackLibrary(const std::string& Path);

// True once the library and all four entry points are there; each failure
// is logged and the next call tries again.
bool LoadVelstackApi();
// The entry points; valid after LoadVelstackApi returned true.
const TVelstackApi& VelstackApi();
