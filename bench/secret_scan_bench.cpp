// The secret scanner runs over every file an add takes, so it has to keep
// up with the disk: its line detectors over source text without secrets
// (the common case) and over text full of near misses (prefixes the
// detectors must look behind), and the file-name check.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "norle/workspace/secrets.h"

namespace {

std::string repeated(std::string_view block, std::size_t size) {
  std::string text;
  while (text.size() < size) text += block;
  return text;
}

constexpr std::string_view kSource =
    "def handle_request(self, request, *args, **kwargs):\n"
    "    \"\"\"Answer one request of the session; ghosts and skis are not keys.\"\"\"\n"
    "    if request.method not in self.allowed_methods:\n"
    "        return self.http_method_not_allowed(request, *args, **kwargs)\n"
    "    handler = getattr(self, request.method.lower(), self.http_method_not_allowed)\n"
    "    return handler(request, *args, **kwargs)\n\n";

constexpr std::string_view kNearMisses =
    "    ask-for = 'sk-short' + 'gh_x' + task_live_value + 'xoxb-abc' + 'AIzaShort'\n"
    "    AKIA_NOT_A_KEY = '-----BEGIN PUBLIC KEY-----' # mask-and-flag\n";

void content(benchmark::State& state, std::string_view block) {
  const std::string text = repeated(block, 256 * 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(norle::workspace::scan_content_for_secrets(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ScanSource(benchmark::State& state) { content(state, kSource); }
void BM_ScanNearMisses(benchmark::State& state) { content(state, kNearMisses); }

void BM_SecretLookingName(benchmark::State& state) {
  const std::vector<std::string> paths = {"src/workspace/secret_files.cpp", "README.md",
                                          "deploy/prod/values.yaml", "config/.env.production",
                                          "a/b/c/d/e/f/g/h/module.py"};
  for (auto _ : state) {
    for (const std::string& path : paths) {
      benchmark::DoNotOptimize(norle::workspace::is_secret_looking_name(path));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

BENCHMARK(BM_ScanSource);
BENCHMARK(BM_ScanNearMisses);
BENCHMARK(BM_SecretLookingName);

}  // namespace
