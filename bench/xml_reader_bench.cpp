// Parse throughput of the XML reader next to pugixml (a DOM parser) and expat (a streaming
// parser), on the same generated documents of about 1 MB and 50 MB: flat and deeply nested,
// UTF-8 and UTF-16LE. Throughput counts bytes of input. Every parser starts from the bytes in
// memory: ours decodes them to UTF-16 and indexes the elements, pugixml copies and builds its
// tree, expat reports every start tag to a handler.
//
// Every parser runs with a warm allocator: the heap keeps the memory a parse freed, so the next
// parse does not pay the kernel's page faults for it again. Without that, freeing a large block
// hands it back to the kernel and the figures measure page faults, not parsing. Each benchmark
// also parses once before it is timed; the "faults" counter shows the page faults a timed parse
// still takes (near zero). At the end a summary gives each parser's throughput as a ratio to
// pugixml's on the same document (the median when run with repetitions).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "text/code_pages.h"
#include "text/text_table.h"
#include "text/xml_reader.h"

namespace {

enum class Shape { Flat, Deep };
enum class Encoding { Utf8, Utf16Le };

// A flat list of records with attributes, text, references and some non-ASCII letters, or
// chains of nested elements 1,000 deep with text at the bottom; repeated to the wanted size.
std::string MakeUtf8(Shape shape, size_t size, const char* declared = "UTF-8") {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"" + std::string(declared) + "\"?>\n<items>\n";
    std::string closing;
    for (int i = 0; doc.size() < size; ++i) {
        std::string n = std::to_string(i);
        if (shape == Shape::Flat) {
            doc += "  <item id=\"" + n + "\" kind='button' dpi=\"1600\">Taste " + n +
                   " \xc3\xbc\xc3\x9f &amp; Knopf</item>\n";
            continue;
        }
        closing.clear();
        for (int d = 0; d < 1000; ++d) {
            doc += "<level n=\"" + std::to_string(d) + "\">";
            closing += "</level>";
        }
        doc += "deep " + n + " &lt;text&gt;" + closing + "\n";
    }
    return doc + "</items>\n";
}

std::string ToUtf16Le(const std::string& utf8) {
    std::u16string wide = velmar::DecodeCodePage(utf8, "UTF-8");
    std::string out = "\xFF\xFE";
    out.reserve(2 + wide.size() * 2);
    for (char16_t c : wide) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

const std::string& Document(Shape shape, Encoding encoding, size_t size) {
    static std::map<std::tuple<Shape, Encoding, size_t>, std::string> cache;
    auto key = std::make_tuple(shape, encoding, size);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // The UTF-16 form is made from a UTF-8 document of half the size, so both are ~size bytes.
    std::string doc = encoding == Encoding::Utf8 ? MakeUtf8(shape, size)
                                                 : ToUtf16Le(MakeUtf8(shape, size / 2, "UTF-16"));
    return cache.emplace(key, std::move(doc)).first->second;
}

// One parse; false with a message when the parser failed.
using ParseOnce = bool (*)(const std::string& doc, std::string& error);

bool Ours(const std::string& doc, std::string& error) {
    velmar::XmlDocument xml;
    bool ok = xml.LoadBytes(doc);
    benchmark::DoNotOptimize(ok);
    // The load status alone: no parse fault was appended to it.
    if (xml.ElementCount() == 0 || xml.Status().find(u"  ") != std::u16string::npos) {
        error = "parse failed";
        return false;
    }
    return true;
}

bool Pugixml(const std::string& doc, std::string& error) {
    pugi::xml_document xml;
    pugi::xml_parse_result result = xml.load_buffer(doc.data(), doc.size());
    benchmark::DoNotOptimize(xml.first_child());
    if (!result) error = result.description();
    return bool(result);
}

bool Expat(const std::string& doc, std::string& error) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    size_t elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
        ++*static_cast<size_t*>(data);
    });
    bool ok = XML_Parse(parser, doc.data(), int(doc.size()), 1) == XML_STATUS_OK;
    if (!ok) error = XML_ErrorString(XML_GetErrorCode(parser));
    benchmark::DoNotOptimize(elements);
    XML_ParserFree(parser);
    return ok;
}

long PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void Measure(benchmark::State& state, ParseOnce parse, const std::string& doc) {
    std::string error;
    // One untimed parse first: the heap then holds the memory every timed parse needs.
    if (!parse(doc, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const long faults = PageFaults();
    for (auto _ : state) {
        if (!parse(doc, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    // Near zero with a warm allocator; a parse that still faults shows it here.
    state.counters["faults"] =
        benchmark::Counter(double(PageFaults() - faults), benchmark::Counter::kAvgIterations);
}

void LoadTextTableShipped(benchmark::State& state) {
    const std::u16string path = velmar::platform::ExeFolder() + u"text.xml";
    for (auto _ : state) {
        velmar::LoadTextTable(path);
        benchmark::DoNotOptimize(velmar::TextTable.tc_title.data());
    }
    if (velmar::TextTable.tc_title.empty()) state.SkipWithError("text.xml not found");
}

constexpr const char* kReference = "pugixml";

void RegisterAll() {
    const std::pair<Shape, const char*> shapes[] = {{Shape::Flat, "flat"}, {Shape::Deep, "deep"}};
    const std::pair<Encoding, const char*> encodings[] = {{Encoding::Utf8, "utf8"},
                                                          {Encoding::Utf16Le, "utf16le"}};
    const std::pair<size_t, const char*> sizes[] = {{1u << 20, "1MB"}, {50u << 20, "50MB"}};
    const std::pair<ParseOnce, const char*> parsers[] = {
        {Ours, "velmar"}, {Pugixml, kReference}, {Expat, "expat"}};
    for (const auto& [size, sizeName] : sizes)
        for (const auto& [shape, shapeName] : shapes)
            for (const auto& [encoding, encodingName] : encodings)
                for (const auto& [parser, parserName] : parsers) {
                    std::string name = std::string(sizeName) + "/" + shapeName + "/" +
                                       encodingName + "/" + parserName;
                    auto* b = benchmark::RegisterBenchmark(
                        name.c_str(), [parser = parser, shape = shape, encoding = encoding,
                                       size = size](benchmark::State& state) {
                            Measure(state, parser, Document(shape, encoding, size));
                        });
                    b->Unit(benchmark::kMillisecond);
                    b->MinTime(size > (1u << 20) ? 1.0 : 0.2);
                }
    benchmark::RegisterBenchmark("LoadTextTable/shipped", LoadTextTableShipped)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2);
}

// The console output, then a table of every parser's throughput next to pugixml's on the same
// document (the part of a benchmark's name before the parser).
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the document; otherwise the single run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            std::string name = run.run_name.function_name;
            size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            Figure& f = figures_[name.substr(0, slash)][name.substr(slash + 1)];
            if (run.run_type == Run::RT_Aggregate || !f.fromMedian)
                f = {rate->second.value / (1 << 20), run.run_type == Run::RT_Aggregate};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (figures_.empty()) return;
        std::printf("\nThroughput in MiB/s of input, and as a ratio to %s's:\n", kReference);
        for (const auto& [document, parsers] : figures_) {
            auto reference = parsers.find(kReference);
            std::printf("%-22s", document.c_str());
            for (const auto& [parser, figure] : parsers) {
                std::printf("  %s %7.0f", parser.c_str(), figure.megabytes);
                if (reference != parsers.end() && parser != kReference)
                    std::printf(" (%.2fx)", figure.megabytes / reference->second.megabytes);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

  private:
    struct Figure {
        double megabytes = 0;
        bool fromMedian = false;  // from the median of repetitions
    };
    std::map<std::string, std::map<std::string, Figure>> figures_;
};

// Keeps freed memory in the heap instead of returning it to the kernel: no block is served by
// mmap (whose blocks go back on free), the top of the heap is never trimmed, and each growth
// of the heap takes a generous step.
void WarmAllocator() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    WarmAllocator();
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
