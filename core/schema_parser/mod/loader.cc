/*
 * Turns one schema document's text into a SchemaIR, and recursively loads, caches and merges the
 * documents it includes, redefines or imports. Each text is scanned several times: a prescan for
 * nested prefixes, a UPA model, the document record, a namespace scan of the schema element and
 * its direct children, and then a main pass that hands each declaration to its reader and each
 * reference to follow_reference. One LoadContext is shared by the whole recursion. DepthGuard
 * keeps its depth and current document, load_once uses its loading set and cache, and its group
 * log is replayed for cached documents. Only the outermost call runs the final passes.
 */
#include "core/base/qname.h"
#include "core/schema_parser/mod/loader.h"

#include <string>
#include <utility>

#include "core/ir/tarjan.h"
#include "core/schema_parser/mod/final_passes.h"
#include "core/schema_parser/mod/locations.h"
#include "core/schema_parser/mod/namespace_adoption.h"
#include "core/schema_parser/mod/prescan.h"
#include "core/schema_parser/mod/readers.h"
#include "core/schema_parser/mod/schema_document_reader.h"
#include "core/schema_parser/upa/upa.h"
#include "core/util/text_file.h"

namespace quorbin::core {
namespace {


// The names of the schema element's children, and whether one of them imports no namespace.
SchemaResult<void> scan_top_level(XsdCursor& cursor, DocumentScope& scope) {
  // Only direct children of the schema element are seen, because each open child is skipped whole
  // and the schema's own end tag ends the scan. Any child with a name attribute counts, whatever
  // its kind.
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput || tag->kind == XmlEventKind::EndTag) return {};
    if (auto name = tag->attribute("name")) scope.top_level_names.insert(std::move(*name));
    if (tag->local == "import" && !tag->has_attribute("namespace"))
      scope.imports_no_namespace = true;
    if (tag->is_open()) {
      if (auto skipped = cursor.skip_content(); !skipped) return std::unexpected(skipped.error());
    }
  }
}

// The prefixes and target namespace declared on the first element named "schema"; those
// declared below it come from the prescan.
SchemaResult<DocumentScope> scan_namespaces(std::string_view text) {
  DocumentScope scope;
  scope.prefixes.emplace("xml", kXmlNamespace);
  XsdCursor cursor(text);
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) return scope;
    // Anything before the first element named schema is passed over. A text without one yields a
    // scope holding only the xml prefix.
    if (!tag->is_element() || tag->local != "schema") continue;
    for (XmlAttribute a : XmlAttributes(tag->raw_attributes)) {
      // A bare xmlns binds the empty prefix as the default namespace, while xmlns:tns binds "tns".
      if (a.name == "xmlns") scope.prefixes[""] = tag->attribute(a.name).value_or("");
      else if (a.name.starts_with("xmlns:"))
        scope.prefixes[std::string(a.name.substr(6))] = tag->attribute(a.name).value_or("");
    }
    scope.target_namespace = tag->attribute("targetNamespace");
    scope.elements_qualified = tag->attribute("elementFormDefault") == "qualified";
    scope.attributes_qualified = tag->attribute("attributeFormDefault") == "qualified";
    scope.block_default = tag->attribute("blockDefault");
    if (!tag->is_open()) return scope;
    if (auto children = scan_top_level(cursor, scope); !children)
      return std::unexpected(children.error());
    return scope;
  }
}

// The built-in document of the XML namespace is cached under a key no path can take.
constexpr std::string_view kXmlNamespaceKey{"\0xml-namespace", 14};

// Past these a schema set is taken for a mistake or an attack, not a schema.
constexpr size_t kMaxDocuments = 1000;
constexpr uint32_t kMaxDocumentNesting = 64;

// Loads the document known by `key` at most once per load: a document met again is a copy of
// the first result, and one that is still being loaded further up (an include cycle) is empty.
// `display` names it in errors from inside it.
template <class Load>
SchemaResult<SchemaIR> load_once(LoadContext& context, const std::string& key,
                                 const std::string& display, Load&& load) {
  // A document met before is served from the cache, and the groups it registered the first time
  // are registered again, since the current load needs them even though the document is not
  // re-read.
  if (auto cached = context.document_cache.find(key); cached != context.document_cache.end()) {
    for (const RegisteredGroup& logged : context.document_groups[key])
      context.register_group(logged.name, logged.group, logged.space);
    return cached->second;
  }
  // A key still on the loading set is an include cycle, and the empty IR ends it without an error.
  if (context.loading.contains(key)) return SchemaIR{};
  // Documents in progress count toward the limit: with 998 cached and 2 loading, the sum of 1000
  // already fails.
  if (context.document_cache.size() + context.loading.size() >= kMaxDocuments)
    return std::unexpected(SchemaError::malformed(
        "schema set of more than " + std::to_string(kMaxDocuments) + " documents at " + display));
  if (context.depth >= kMaxDocumentNesting)
    return std::unexpected(
        SchemaError::malformed("includes and imports nested more than " +
                               std::to_string(kMaxDocumentNesting) + " deep at " + display));

  // The key stays marked only while it loads. On failure the error is tagged with `display`, and
  // on success the slice of the group log this load added is kept for replay.
  context.loading.insert(key);
  size_t groups_before = context.group_log.size();
  SchemaResult<SchemaIR> loaded = load();
  context.loading.erase(key);
  if (!loaded) return std::unexpected(std::move(loaded.error()).in_document(display));

  // The front record is this document's own, pushed before any merged ones, so it alone takes the
  // key.
  if (!loaded->documents.empty()) loaded->documents.front().key = key;
  context.document_groups[key].assign(context.group_log.begin() + groups_before,
                                      context.group_log.end());
  // The cache stores a copy, so later merges into the caller's IR leave the cached result
  // unchanged.
  context.document_cache.insert_or_assign(key, *loaded);
  return loaded;
}

// The key of a document: its canonical path, or the path as given when that fails.
std::string document_key(const std::filesystem::path& path) {
  std::error_code ec;
  // When canonicalisation fails, for instance for a missing file, the path as given becomes the
  // key. Two spellings of one such path can then load twice.
  std::filesystem::path canonical_path = std::filesystem::canonical(path, ec);
  return ec ? path.string() : canonical_path.string();
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  // A bare name such as "a.xsd" has an empty parent, which becomes "."; "dir/a.xsd" gives "dir".
  return parent.empty() ? "." : parent;
}

// xs:include, xs:redefine and xs:import: load the document they lead to and merge it in.
SchemaResult<void> follow_reference(LoadContext& context, const XsdTag& tag, SchemaIR& ir,
                                    const std::optional<std::filesystem::path>& base_directory) {
  auto target = locate_referenced_document(context, tag, base_directory);
  if (!target) return std::unexpected(target.error());
  if (target->kind == ReferencedDocument::Kind::None) return {};
  // These counters, taken before the load, mark which group registrations and documents came from
  // it, so that namespace adoption below touches only those.
  size_t groups_before = context.group_log.size();
  uint32_t documents_before = context.documents_begun;
  auto loaded = target->kind == ReferencedDocument::Kind::File
                    ? load_referenced_document(context, target->path)
                    : load_once(context, std::string(kXmlNamespaceKey), "the built-in xml.xsd",
                                [&] {
                                  return load_schema_document(context, xml_namespace_schema(),
                                                              std::nullopt);
                                });
  if (!loaded) return std::unexpected(loaded.error());
  // An include or redefine of a document without a target namespace takes the including document's
  // namespace, both in its IR and in the groups it registered. An import keeps its own.
  if (tag.local != "import" && !loaded->target_namespace && ir.target_namespace) {
    adopt_namespace(*loaded, *ir.target_namespace);
    adopt_group_namespace(context, groups_before, documents_before, *ir.target_namespace);
  }
  ir.merge(*loaded);
  return {};
}

SchemaResult<void> main_pass(LoadContext& context, std::string_view text,
                             const DocumentScope& scope, SchemaIR& ir,
                             const std::optional<std::filesystem::path>& base_directory) {
  XsdCursor cursor(text);
  ReaderContext reader{cursor, scope, ir, context};
  for (;;) {
    auto tag = cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) return {};
    if (!tag->is_element()) continue;
    std::string_view local = tag->local;
    SchemaResult<void> done;
    if (local == "group") done = read_named_group(reader, *tag);
    else if (local == "import" || local == "include" || local == "redefine")
      done = follow_reference(context, *tag, ir, base_directory);
    // A redefine is first followed like an include, and its redefinitions are read only if that
    // succeeded. Tags that no branch reads leave `done` at success.
    if (done && local == "redefine") done = read_redefinitions(reader, *tag);
    else if (local == "attributeGroup") done = read_named_attribute_group(reader, *tag);
    else if (local == "element") done = read_top_level_element(reader, *tag);
    else if (local == "attribute") done = read_top_level_attribute(reader, *tag);
    else if (local == "simpleType") done = read_top_level_simple_type(reader, *tag);
    else if (local == "complexType") done = read_top_level_complex_type(reader, *tag);
    if (!done) return done;
  }
}

// Keeps the context's depth and current document balanced on every exit.
class DepthGuard {
 public:
  explicit DepthGuard(LoadContext& context)
      : context_(context), enclosing_document_(context.current_document) {
    ++context_.depth;
    // Each document entered gets a fresh number from documents_begun, which only grows, while
    // depth and current_document are restored on leave.
    context_.current_document = ++context_.documents_begun;
  }
  ~DepthGuard() { leave(); }
  void leave() {
    if (!left_) {
      --context_.depth;
      context_.current_document = enclosing_document_;
    }
    left_ = true;
  }

 private:
  LoadContext& context_;
  uint32_t enclosing_document_;
  bool left_ = false;
};

}  // namespace

SchemaResult<SchemaIR> load_schema_document(
    LoadContext& context, std::string_view text,
    const std::optional<std::filesystem::path>& base_directory) {
  auto nested_prefixes = prescan_schema_document(text);
  if (!nested_prefixes) return std::unexpected(nested_prefixes.error());
  SchemaIR ir;
  {
    // Scoped to this block so that depth is back down before the check below: a top-level call
    // sees 0 there, and a nested one does not.
    DepthGuard depth(context);
    auto upa_model = build_upa_model(text);
    if (!upa_model) return std::unexpected(upa_model.error());
    ir.upa_models.push_back(std::move(*upa_model));
    auto document = read_schema_document(text);
    if (!document) return std::unexpected(document.error());
    ir.documents.push_back(std::move(*document));
    auto scope = scan_namespaces(text);
    if (!scope) return std::unexpected(scope.error());
    scope->nested_prefixes = std::move(*nested_prefixes);
    ir.target_namespace = scope->target_namespace;
    if (auto done = main_pass(context, text, *scope, ir, base_directory); !done)
      return std::unexpected(done.error());
  }
  // These run for every document, nested or not, after its main pass has merged the referenced
  // documents in.
  apply_gregorian_types(ir);
  inherit_patterns(ir);
  resolve_pending_group_refs(ir, context);
  // A nested document only breaks recursion. The final passes wait for the complete set at the top
  // level.
  if (context.depth != 0) {
    break_recursion(ir);
    return ir;
  }
  if (auto done = run_final_passes(ir, context, text); !done)
    return std::unexpected(done.error());
  return ir;
}

SchemaResult<SchemaIR> load_referenced_document(LoadContext& context,
                                                const std::filesystem::path& path) {
  std::string display = path.lexically_normal().string();
  return load_once(context, document_key(path), display, [&]() -> SchemaResult<SchemaIR> {
    auto text = read_utf8_file(path);
    if (!text) return std::unexpected(SchemaError::io(text.error()));
    // Recorded only on a first load, inside load_once, so that an unresolved name can be traced to
    // its line in this file.
    context.document_texts.emplace_back(display, *text);
    return load_schema_document(context, *text, directory_of(path));
  });
}

SchemaResult<SchemaIR> load_top_level_document(LoadContext& context, std::string_view text,
                                               const std::filesystem::path& path) {
  // Marked as being loaded, so that a reference back to it is a cycle like any other.
  std::string key = document_key(path);
  // Marked directly rather than through load_once, so the top-level result is not cached, yet a
  // reference back to its key still yields an empty IR.
  context.loading.insert(key);
  auto loaded = load_schema_document(context, text, directory_of(path));
  context.loading.erase(key);
  if (loaded && !loaded->documents.empty()) loaded->documents.front().key = key;
  return loaded;
}

}  // namespace quorbin::core
