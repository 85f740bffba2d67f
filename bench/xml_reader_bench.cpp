// Parse throughput of the XML reader next to pugixml (a DOM parser) and expat (a streaming
// parser), on the same generated documents of about 1 MB and 50 MB: flat and deeply nested,
// UTF-8 and UTF-16LE. Throughput counts bytes of input. Every parser starts from the bytes in
// memory: ours decodes them to UTF-16 and indexes the elements, pugixml copies and builds its
// tree, expat reports every start tag to a handler.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <map>
#include <pugixml.hpp>
#include <string>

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

void Ours(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        velmar::XmlDocument xml;
        bool ok = xml.LoadBytes(doc);
        benchmark::DoNotOptimize(ok);
        // The load status alone: no parse fault was appended to it.
        if (xml.ElementCount() == 0 || xml.Status().find(u"  ") != std::u16string::npos)
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void Pugixml(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        pugi::xml_document xml;
        pugi::xml_parse_result result = xml.load_buffer(doc.data(), doc.size());
        if (!result) state.SkipWithError(result.description());
        benchmark::DoNotOptimize(xml.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void Expat(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        size_t elements = 0;
        XML_SetUserData(parser, &elements);
        XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
            ++*static_cast<size_t*>(data);
        });
        if (XML_Parse(parser, doc.data(), int(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        benchmark::DoNotOptimize(elements);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void LoadTextTableShipped(benchmark::State& state) {
    const std::u16string path = velmar::platform::ExeFolder() + u"text.xml";
    for (auto _ : state) {
        velmar::LoadTextTable(path);
        benchmark::DoNotOptimize(velmar::TextTable.tc_title.data());
    }
    if (velmar::TextTable.tc_title.empty()) state.SkipWithError("text.xml not found");
}

void RegisterAll() {
    const std::pair<Shape, const char*> shapes[] = {{Shape::Flat, "flat"}, {Shape::Deep, "deep"}};
    const std::pair<Encoding, const char*> encodings[] = {{Encoding::Utf8, "utf8"},
                                                          {Encoding::Utf16Le, "utf16le"}};
    const std::pair<size_t, const char*> sizes[] = {{1u << 20, "1MB"}, {50u << 20, "50MB"}};
    using Parser = void (*)(benchmark::State&, const std::string&);
    const std::pair<Parser, const char*> parsers[] = {
        {Ours, "velmar"}, {Pugixml, "pugixml"}, {Expat, "expat"}};
    for (const auto& [size, sizeName] : sizes)
        for (const auto& [shape, shapeName] : shapes)
            for (const auto& [encoding, encodingName] : encodings)
                for (const auto& [parser, parserName] : parsers) {
                    std::string name = std::string(sizeName) + "/" + shapeName + "/" +
                                       encodingName + "/" + parserName;
                    auto* b = benchmark::RegisterBenchmark(
                        name.c_str(), [parser = parser, shape = shape, encoding = encoding,
                                       size = size](benchmark::State& state) {
                            parser(state, Document(shape, encoding, size));
                        });
                    b->Unit(benchmark::kMillisecond);
                    // Short runs: the big documents take a few iterations only.
                    if (size > (1u << 20))
                        b->Iterations(3);
                    else
                        b->MinTime(0.2);
                }
    benchmark::RegisterBenchmark("LoadTextTable/shipped", LoadTextTableShipped)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
