#include "core/base/qname.h"
#include "core/parser/driver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/parser/driver_frames.h"
#include "core/parser/type_substitution.h"
#include "core/schema/content_pattern.h"
#include "core/schema/facets.h"
#include "core/schema/lexical.h"
#include "core/schema/utf8.h"
#include "core/xml/unescape.h"

namespace quorbin::core {

namespace {

using Position = Schema::Position;
using driver_detail::Frame;
using driver_detail::FrameStack;
using driver_detail::ListBuilder;
using driver_detail::ScalarText;

constexpr std::string_view kUnexpectedEnd = "Unexpected end of XML stream";
constexpr std::string_view kTextBranch = "#text";

// One open element inside a wildcard capture.
struct Capture {
  std::string qname;
  std::string text;
  ValueList children;
  Object attributes;
};

// The scope an element declared, with the element's depth among the driver's open elements.
struct DeclaredScope {
  uint64_t depth;
  ScopeRef scope;
};

enum class ScalarKind : uint8_t { None, Field, Branch };

struct ActiveScalar {
  ScalarKind kind = ScalarKind::None;
  Position position = 0;  // field position, or index into the mixed branches
  bool repeating = false;
};

bool same_optional_namespace(const std::optional<std::string>& a,
                             std::optional<std::string_view> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

std::string expanded_name(std::optional<std::string_view> ns, std::string_view local) {
  if (!ns) return std::string(local);
  std::string name;
  name.reserve(ns->size() + local.size() + 2);
  name.append("{").append(*ns).append("}").append(local);
  return name;
}

// Whether an element in namespace `ns` falls under a wildcard's namespace constraint: ##any,
// ##other, or a space-separated list of namespaces, ##targetNamespace and ##local.
bool wildcard_admits(const std::optional<std::string>& constraint, const Schema& owner,
                     std::optional<std::string_view> ns) {
  if (!constraint || *constraint == "##any") return true;
  if (*constraint == "##other") return !same_optional_namespace(owner.namespace_uri(), ns);
  for (std::string_view rest = *constraint; !rest.empty();) {
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest = rest.substr(std::min(end + 1, rest.size()));
    if (token.empty()) continue;
    if (token == "##targetNamespace" ? same_optional_namespace(owner.namespace_uri(), ns)
        : token == "##local"         ? !ns.has_value() || ns->empty()
                                     : ns && *ns == token)
      return true;
  }
  return false;
}

// Whether the raw attribute name has a prefix bound to the instance namespace.
bool in_instance_namespace(std::string_view name, const NamespaceScope& scope) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return false;
  const auto bound = scope.lookup(name.substr(0, colon));
  return bound && *bound == kXsiNamespace;
}

// A free attribute's key: "{namespace}local" when its name has a bound prefix (the xml prefix
// is bound without a declaration), else the name as written. The prefix alone would lose the
// namespace once the declarations are gone.
std::string attribute_key(std::string_view raw, const NamespaceScope& scope) {
  const SplitName split = split_qualified_name(raw);
  if (split.prefix.empty()) return std::string(raw);
  const auto ns = split.prefix == "xml" ? std::optional(kXmlNamespace) : scope.lookup(split.prefix);
  return ns ? expanded_name(ns, split.local) : std::string(raw);
}

Value mixed_item(std::string kind, Value value) {
  Object item;
  item.reserve(2);
  item.insert_new("kind", Value::string(std::move(kind)));
  item.insert_new("value", std::move(value));
  return Value::object(std::move(item));
}

class Driver {
 public:
  Driver(XmlTokenizer* tokenizer, uint32_t depth_limit, RecordListener* listener = nullptr,
         RecordSink* sink = nullptr)
      : tokenizer_(tokenizer),
        depth_limit_(depth_limit),
        listener_(listener),
        sink_(listener == nullptr ? sink : nullptr),
        listened_depth_(listener != nullptr ? listener->depth() : 0),
        frames_(listener != nullptr ? listener->slot_stock() : nullptr) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  // Runs before the members go, so that the reported records outlive the listener's use.
  ~Driver() {
    if (listener_ != nullptr) listener_->on_end();
  }

  // Reads the element of `start` (a start or empty-element tag) with `declared` as its type.
  Result<Value> read_element(const XmlEvent& start, const SchemaRef& declared,
                             const ScopeRef& parent_scope, bool root_check) {
    outer_scope_ = &parent_scope;
    ScopeRef declared_scope;
    auto scope = element_scope(start.attributes, declared_scope);
    if (!scope) return fail(std::move(scope.error()));
    if (root_check) {
      if (auto checked = check_root(start.name, **scope, *declared); !checked)
        return fail(std::move(checked.error()));
    }
    auto type = element_type(SchemaRef(declared), start.attributes, **scope);
    if (!type) return fail(std::move(type.error()));
    root_nil_ = is_nil(start.attributes);
    push_frame(std::move(*type));
    if (sink_ != nullptr) sink_->open(0, false);
    if (auto read = read_attributes(frames_.back(), start.attributes, **scope); !read)
      return fail(std::move(read.error()));
    if (start.kind == XmlEventKind::EmptyTag) return finish(frames_.back());
    open_scope(std::move(declared_scope));
    return main_loop();
  }

 private:
  // The scope in force at the innermost open element: the last declared one still open.
  const ScopeRef& current_scope() const {
    return declared_scopes_.empty() ? *outer_scope_ : declared_scopes_.back().scope;
  }

  // The scope of an element with the raw attribute region `attributes`. An element that
  // declares namespaces gets a new scope, kept alive by `holder`; else it shares the current.
  Result<const NamespaceScope*> element_scope(std::string_view attributes, ScopeRef& holder) {
    const ScopeRef& current = current_scope();
    if (!NamespaceScope::may_declare(attributes)) return current.get();
    auto scope = NamespaceScope::for_element(current, attributes);
    if (!scope) return fail(std::move(scope.error()));
    holder = std::move(*scope);
    return holder.get();
  }

  // Enters an element whose scope element_scope() gave with `holder`.
  void open_scope(ScopeRef&& holder) {
    ++open_depth_;
    if (holder) declared_scopes_.push_back({open_depth_, std::move(holder)});
  }

  void close_scope() {
    if (!declared_scopes_.empty() && declared_scopes_.back().depth == open_depth_)
      declared_scopes_.pop_back();
    --open_depth_;
  }

  // The type to read an element with: `declared` unless xsi:type may substitute another.
  static Result<SchemaRef> element_type(SchemaRef declared, std::string_view attributes,
                                        const NamespaceScope& scope) {
    if (!declared->is_abstract() && !declared->derivations().has_any()) return declared;
    return resolve_element_type(declared, attributes, scope);
  }

  void push_frame(SchemaRef type) {
    const FieldLookup* lookup = &type->lookup();
    frames_.push(std::move(type), lookup);
  }

  static Result<void> check_root(std::string_view raw_name, const NamespaceScope& scope,
                                 const Schema& schema) {
    auto [prefix, local] = split_qualified_name(raw_name);
    std::optional<std::string_view> ns = scope.lookup(prefix);
    const auto& expected = schema.namespace_uri();
    // An absent namespace and an empty one count as the same.
    bool ns_ok = ns && !ns->empty() ? (expected && *expected == *ns)
                                    : (!expected || expected->empty());
    if (local == schema.name() && ns_ok) return {};
    std::string message = "Unexpected root element {";
    message.append(ns.value_or(std::string_view())).append("}").append(local);
    return fail(CoreError::schema_violation(std::move(message)));
  }

  Result<Value> main_loop() {
    while (true) {
      auto event = tokenizer_->next();
      if (!event) return fail(reader_error(event.error()));
      Result<void> step = dispatch(*event);
      if (!step) return fail(std::move(step.error()));
      if (result_) return std::move(*result_);
    }
  }

  Result<void> dispatch(const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::StartTag: return on_element(event, false);
      case XmlEventKind::EmptyTag: return on_element(event, true);
      case XmlEventKind::EndTag: return on_end_tag();
      case XmlEventKind::Text:
      case XmlEventKind::CData:
        if (skip_depth_ == 0) return on_text(event.text, true);
        return {};
      case XmlEventKind::EntityRef: return on_entity(event.name);
      case XmlEventKind::EndOfInput: break;
    }
    return fail(CoreError::schema_violation(std::string(kUnexpectedEnd)));
  }

  // A start tag (`empty` false) or an empty-element tag (`empty` true) inside the root.
  Result<void> on_element(const XmlEvent& e, bool empty) {
    if (empty && (skip_depth_ > 0 || scalar_.kind != ScalarKind::None)) return {};
    ScopeRef declared_scope;
    auto scope = element_scope(e.attributes, declared_scope);
    if (!scope) return fail(std::move(scope.error()));
    if (!empty) open_scope(std::move(declared_scope));
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return {};
    }
    if (scalar_.kind != ScalarKind::None) {
      skip_depth_ = 1;  // a child inside a simple-typed element
      return {};
    }

    auto [prefix, local] = split_qualified_name(e.name);
    std::optional<std::string_view> ns = (*scope)->lookup(prefix);
    if (!captures_.empty()) {
      start_capture(e, **scope, ns, local);
      return empty ? end_capture() : Result<void>();
    }

    Frame& frame = frames_.back();
    const Schema& type = *frame.type;
    if (type.content_pattern()) append_child_token(frame.tokens, ns, local);
    if (!empty && frames_.size() >= depth_limit_)
      return fail(CoreError::max_depth_exceeded(depth_limit_, frames_.size() + 1));
    const bool nil = is_nil(e.attributes);

    if (auto position = frame.index->element(local))
      return on_field_element(e, empty, nil, **scope, *position);
    if (const auto& branches = type.mixed_branches()) {
      if (const auto branch = find_branch(*branches, ns, local, type))
        return on_branch_element(e, empty, nil, **scope, ns, local, *branches, *branch);
      // Mixed content is its items alone; beside element-only items a wildcard still captures.
      if (!type.items_element_only()) {
        skip(empty);
        return {};
      }
    }
    if (auto wildcard = type.wildcard_field()) {
      if (wildcard_admits(type.field(*wildcard).namespace_uri, type, ns)) {
        start_capture(e, **scope, ns, local);
        return empty ? end_capture() : Result<void>();
      }
    }
    skip(empty);
    return {};
  }

  Result<void> on_field_element(const XmlEvent& e, bool empty, bool nil,
                                const NamespaceScope& scope, Position position) {
    Frame& frame = frames_.back();
    const FieldType& field_type = frame.type->field(position).type;
    switch (field_type.kind()) {
      case FieldType::Kind::Simple:
        if (nil) {
          frame.slots[position] = Value::null();
          skip(empty);
          return {};
        }
        begin_scalar(ScalarKind::Field, position, false);
        return empty ? end_field_scalar() : Result<void>();
      case FieldType::Kind::Complex:
        if (nil) {
          replace_slot(frame.slots[position], Value::null());
          if (sinks(frame)) sink_->drop(frames_.size() - 1, position);
          skip(empty);
          return {};
        }
        return open_frame(field_type.complex_link(), e, empty, scope, std::nullopt,
                          position);
      case FieldType::Kind::Repeated: {
        const FieldType& item = field_type.item();
        if (item.kind() == FieldType::Kind::Repeated) break;
        if (nil) {
          if (item.kind() == FieldType::Kind::Complex && sinks(frame))
            sink_->take_nil_item(frames_.size() - 1, position);
          else
            frame.list(position).push_back(Value::null());
          skip(empty);
          return {};
        }
        if (item.kind() == FieldType::Kind::Simple) {
          begin_scalar(ScalarKind::Field, position, true);
          return empty ? end_field_scalar() : Result<void>();
        }
        return open_frame(item.complex_link(), e, empty, scope, std::nullopt, position);
      }
    }
    skip(empty);
    return {};
  }

  // The first branch named `local` in namespace `ns`, else the first named `local`, else the
  // first wildcard branch that admits `ns`. Names alone decide as for fields, unless two
  // branches share the local name (a substitution member beside an unqualified element, say).
  static std::optional<Position> find_branch(const std::vector<MixedBranch>& branches,
                                             std::optional<std::string_view> ns,
                                             std::string_view local, const Schema& owner) {
    std::optional<Position> by_name;
    for (Position i = 0; i < branches.size(); ++i) {
      if (branches[i].name != local) continue;
      const auto& branch_ns = branches[i].namespace_uri;
      if (branch_ns.value_or("") == ns.value_or("")) return i;
      if (!by_name) by_name = i;
    }
    if (by_name) return by_name;
    for (Position i = 0; i < branches.size(); ++i) {
      const MixedBranch& branch = branches[i];
      if (branch.name == MixedBranch::kWildcardName &&
          wildcard_admits(branch.namespace_uri, owner, ns))
        return i;
    }
    return std::nullopt;
  }

  Result<void> on_branch_element(const XmlEvent& e, bool empty, bool nil,
                                 const NamespaceScope& scope, std::optional<std::string_view> ns,
                                 std::string_view local, const std::vector<MixedBranch>& branches,
                                 Position i) {
    const MixedBranch& branch = branches[i];
    if (branch.name == MixedBranch::kWildcardName) {
      capture_kind_ = branch.kind;
      start_capture(e, scope, ns, local);
      return empty ? end_capture() : Result<void>();
    }
    if (nil) {
      add_mixed_item(frames_.back(), branch.kind, Value::null());
      skip(empty);
      return {};
    }
    switch (branch.type.kind()) {
      case FieldType::Kind::Complex:
        return open_frame(branch.type.complex_link(), e, empty, scope, branch.kind,
                          std::nullopt);
      case FieldType::Kind::Simple:
        begin_scalar(ScalarKind::Branch, i, false);
        return empty ? end_branch_scalar() : Result<void>();
      case FieldType::Kind::Repeated: break;
    }
    skip(empty);
    return {};
  }

  void skip(bool empty) {
    if (!empty) skip_depth_ = 1;
  }

  void begin_scalar(ScalarKind kind, Position position, bool repeating) {
    scalar_ = {kind, position, repeating};
    scalar_text_.clear();
  }

  Result<void> open_frame(const SchemaLink& link, const XmlEvent& e, bool empty,
                          const NamespaceScope& scope, std::optional<std::string> branch_kind,
                          std::optional<Position> parent_field) {
    SchemaRef declared = link.shared();
    if (!declared) {  // a back reference whose type is gone: nothing to read it with
      skip(empty);
      return {};
    }
    auto type = element_type(std::move(declared), e.attributes, scope);
    if (!type) return fail(std::move(type.error()));
    push_frame(std::move(*type));
    Frame& parent = frames_.parent();
    Frame& frame = frames_.back();
    frame.whole = branch_kind.has_value() || parent.whole;
    frame.branch_kind = std::move(branch_kind);
    frame.parent_field = parent_field;
    if (sinks(frame))
      sink_->open(frames_.size() - 1, parent_field && is_repeated(*parent.type, *parent_field));
    if (auto read = read_attributes(frames_.back(), e.attributes, scope); !read) return read;
    return empty ? close_frame() : Result<void>();
  }

  Result<void> read_attributes(Frame& frame, std::string_view region,
                               const NamespaceScope& scope) {
    const Schema& type = *frame.type;
    const auto any_field = type.any_attributes_field();
    if (region.empty() && !any_field) return {};  // most tags carry no attributes
    Object extra;
    for (const XmlAttribute& attribute : XmlAttributes(region)) {
      if (is_namespace_declaration(attribute.name)) continue;
      if (auto position = frame.index->attribute(local_part(attribute.name))) {
        const Field& field = type.field(*position);
        if (field.type.kind() != FieldType::Kind::Simple) continue;
        auto text = unescape(attribute.value, scratch_);
        if (!text) return fail(CoreError::xml_unescape(text.error().message));
        auto& slot = frame.slots[*position];
        if (auto read = read_scalar_into(*text, field.type.simple_type(), field.name,
                                         slot.emplace());
            !read)
          return fail(std::move(read.error()));
      } else if (any_field && !in_instance_namespace(attribute.name, scope)) {
        // xsi:type, xsi:nil and the schema locations steer the reading: they are no data that
        // the element's free attributes hold.
        auto text = unescape(attribute.value, scratch_);
        if (!text) return fail(CoreError::xml_unescape(text.error().message));
        // The tokenizer rejects repeated attribute names, so every key is new.
        extra.insert_new(attribute_key(attribute.name, scope), Value::string(*text));
      }
    }
    if (any_field) frame.slots[*any_field] = Value::object(std::move(extra));
    return {};
  }

  void start_capture(const XmlEvent& e, const NamespaceScope& scope,
                     std::optional<std::string_view> ns,
                     std::string_view local) {
    Capture capture;
    capture.qname = expanded_name(ns, local);
    for (const XmlAttribute& attribute : XmlAttributes(e.attributes)) {
      if (is_namespace_declaration(attribute.name)) continue;
      auto text = unescape(attribute.value, scratch_);
      if (!text) continue;  // an unreadable attribute is left out of the capture
      capture.attributes.insert_new(attribute_key(attribute.name, scope), Value::string(*text));
    }
    captures_.push_back(std::move(capture));
  }

  Result<void> end_capture() {
    Capture capture = std::move(captures_.back());
    captures_.pop_back();
    Object element;
    element.reserve(4);
    element.insert_new("qname", Value::string(std::move(capture.qname)));
    element.insert_new("attributes", Value::object(std::move(capture.attributes)));
    element.insert_new("text", Value::string(std::move(capture.text)));
    element.insert_new("children", Value::list(std::move(capture.children)));
    Value value = Value::object(std::move(element));
    if (!captures_.empty()) {
      captures_.back().children.push_back(std::move(value));
      return {};
    }
    Frame& frame = frames_.back();
    if (capture_kind_) {
      add_mixed_item(frame, *capture_kind_, std::move(value));
      capture_kind_.reset();
      return {};
    }
    Position position = *frame.type->wildcard_field();
    if (frame.type->field(position).type.kind() == FieldType::Kind::Repeated)
      frame.list(position).push_back(std::move(value));
    else
      frame.slots[position] = std::move(value);
    return {};
  }

  Result<void> on_end_tag() {
    close_scope();
    if (skip_depth_ > 0) {
      --skip_depth_;
      return {};
    }
    if (!captures_.empty()) return end_capture();
    if (scalar_.kind == ScalarKind::Field) return end_field_scalar();
    if (scalar_.kind == ScalarKind::Branch) return end_branch_scalar();
    return close_frame();
  }

  Result<void> end_field_scalar() {
    Frame& frame = frames_.back();
    const Field& field = frame.type->field(scalar_.position);
    scalar_.kind = ScalarKind::None;
    std::string_view text = scalar_text_.view();
    if (text.empty()) {
      if (field.default_value)
        text = *field.default_value;
      else if (field.fixed_value)
        text = *field.fixed_value;
    }
    const SimpleType& type = scalar_.repeating ? field.type.item().simple_type()
                                               : field.type.simple_type();
    Value& value = scalar_.repeating ? frame.list(scalar_.position).emplace_back()
                                     : frame.slots[scalar_.position].emplace();
    if (auto read = read_scalar_into(text, type, field.name, value); !read)
      return fail(std::move(read.error()));
    return {};
  }

  Result<void> end_branch_scalar() {
    Frame& frame = frames_.back();
    const MixedBranch& branch = (*frame.type->mixed_branches())[scalar_.position];
    scalar_.kind = ScalarKind::None;
    auto value = read_scalar(scalar_text_.view(), branch.type.simple_type(), branch.kind);
    if (!value) return fail(std::move(value.error()));
    add_mixed_item(frame, branch.kind, std::move(*value));
    return {};
  }

  static void add_mixed_item(Frame& frame, const std::string& kind, Value value) {
    frame.list(frame.type->mixed_items()).push_back(mixed_item(kind, std::move(value)));
  }

  // Finishes the top frame and places its record in the parent, or keeps it as the result.
  Result<void> close_frame() {
    Frame& frame = frames_.back();
    if (auto done = complete(frame); !done) return done;
    if (frames_.size() == 1) {
      result_.emplace(take_record(frame));
    } else {
      Frame& parent = frames_.parent();
      if (frame.branch_kind) {
        add_mixed_item(parent, *frame.branch_kind, take_record(frame));
      } else if (const auto position = frame.parent_field) {
        // The closing element is frames_.size() - 1 elements below the root.
        if (frames_.size() - 1 <= listened_depth_ && !frame.slots.empty())
          listener_->on_record(*frame.type, frame.slots.data(), frame.slots.size());
        const bool repeated = is_repeated(*parent.type, *position);
        if (sinks(frame)) {
          sink_->take(frames_.size() - 2, *position, repeated, frame.type, frame.slots);
          if (!repeated) parent.slots[*position].reset();
        } else if (repeated)
          parent.list(*position).push_back(take_record(frame));
        else
          replace_slot(parent.slots[*position], take_record(frame));
      }
    }
    frames_.pop();
    return {};
  }

  // `in_input`: whether `text` points into the document rather than into a buffer of ours.
  Result<void> on_text(std::string_view text, bool in_input) {
    if (!captures_.empty()) {
      if (is_valid_utf8(text)) captures_.back().text.append(text);
      return {};
    }
    if (scalar_.kind != ScalarKind::None) {
      scalar_text_.append(text, in_input);
      return {};
    }
    Frame& frame = frames_.back();
    if (frame.type->text_field()) {
      frame.text.append(text);
      return {};
    }
    if (!frame.type->mixed_branches() || frame.type->items_element_only() || text.empty())
      return {};
    if (auto bad = find_invalid_utf8(text))
      return fail(CoreError::invalid_utf8(invalid_utf8_message(text, *bad)));
    add_mixed_text(frame, text);
    return {};
  }

  // Character data split only by references or comments is one run: it extends the text item
  // before it, so that what is written back reads as the same items.
  static void add_mixed_text(Frame& frame, std::string_view text) {
    ValueList& items = frame.list(frame.type->mixed_items());
    if (!items.empty() && items.back().is(Value::Kind::Object)) {
      Object& last = items.back().as_object();
      const Value* kind = last.find("kind");
      Value* value = last.find("value");
      if (kind != nullptr && kind->is(Value::Kind::String) && kind->as_string() == kTextBranch &&
          value != nullptr && value->is(Value::Kind::String)) {
        value->as_string().append(text);
        return;
      }
    }
    add_mixed_item(frame, std::string(kTextBranch), Value::string(text));
  }

  Result<void> on_entity(std::string_view name) {
    entity_text_.clear();
    if (auto done = append_entity_text(name, entity_text_); !done) {
      if (done.error().kind == UnescapeErrorKind::UnknownEntity)
        return fail(CoreError::schema_violation("Unsupported general entity reference: &" +
                                                std::string(name) + ";"));
      return fail(CoreError::xml_parse(done.error().message));
    }
    if (skip_depth_ > 0) return {};
    return on_text(entity_text_, false);
  }

  // Whether the frame's records of complex fields go to the sink.
  bool sinks(const Frame& frame) const { return sink_ != nullptr && !frame.whole; }

  static bool is_repeated(const Schema& type, Position field) {
    return type.field(field).type.kind() == FieldType::Kind::Repeated;
  }

  // A complex field met again. A listener may be reading the record it held, so that record is
  // kept until the read ends.
  void replace_slot(std::optional<Value>& slot, Value value) {
    if (slot && listener_ != nullptr) retired_.push_back(std::move(*slot));
    slot = std::move(value);
  }

  // The frame's record; the frame is discarded next, so its type and slots move into it.
  static Value take_record(Frame& frame) {
    return Value::record(Record(std::move(frame.type), std::move(frame.slots)));
  }

  Result<Value> finish(Frame& frame) {
    if (auto done = complete(frame); !done) return fail(std::move(done.error()));
    return take_record(frame);
  }

  // The text the frame's text field reads, if any: the collected text, or for an empty
  // simple-typed element that is not nil, its default or fixed text or else the empty text.
  std::optional<std::string_view> element_text(const Frame& frame) const {
    if (!frame.text.empty()) return frame.text;
    const Schema& type = *frame.type;
    if (!type.simple_value() || root_nil_) return std::nullopt;
    const Field& field = type.field(*type.text_field());
    if (field.default_value) return *field.default_value;
    if (field.fixed_value) return *field.fixed_value;
    return std::string_view();
  }

  // Checks the frame's content and fills in defaults, lists and the text field.
  Result<void> complete(Frame& frame) {
    const Schema& type = *frame.type;
    if (!content_matches(type, frame.tokens))
      return fail(CoreError::schema_violation("Content model constraint violated for " +
                                              type.type_name()));
    const auto& fields = type.fields();
    for (const Position i : frame.index->defaulted_attributes()) {
      if (frame.slots[i]) continue;
      const Field& field = fields[i];
      const auto& text = field.default_value ? field.default_value : field.fixed_value;
      if (auto read = read_scalar_into(*text, field.type.simple_type(), field.name,
                                       frame.slots[i].emplace());
          !read)
        return fail(std::move(read.error()));
    }
    for (size_t i = 0; i < frame.lists_used; ++i) {
      ListBuilder& list = frame.lists[i];
      if (!list.items.empty()) frame.slots[list.field] = list.take();
    }
    const std::optional<std::string_view> text = element_text(frame);
    if (auto text_field = type.text_field(); text_field && text) {
      const Field& field = fields[*text_field];
      if (field.type.kind() == FieldType::Kind::Simple) {
        auto value = read_scalar(*text, field.type.simple_type(), field.name);
        if (!value) return fail(std::move(value.error()));
        frame.slots[*text_field] = std::move(*value);
      } else if (field.type.kind() == FieldType::Kind::Repeated &&
                 field.type.item().kind() == FieldType::Kind::Simple) {
        auto value = read_scalar(*text, field.type.item().simple_type(), field.name);
        if (!value) return fail(std::move(value.error()));
        ValueList one;
        one.push_back(std::move(*value));
        frame.slots[*text_field] = Value::list(std::move(one));
      }
    }
    for (const Position i : frame.index->fixed_fields()) {
      if (!frame.slots[i]) continue;
      if (auto ok = check_fixed(fields[i].type, *frame.slots[i], *fields[i].fixed_value,
                                fields[i].name);
          !ok)
        return fail(std::move(ok.error()));
    }
    return {};
  }

  XmlTokenizer* tokenizer_;
  uint32_t depth_limit_;
  RecordListener* listener_;
  RecordSink* sink_;  // null with a listener
  size_t listened_depth_;  // 0 without a listener
  FrameStack frames_;
  const ScopeRef* outer_scope_ = nullptr;  // the caller's, around the first element
  std::vector<DeclaredScope> declared_scopes_;  // the open elements' own scopes, innermost last
  uint64_t open_depth_ = 0;                     // elements opened by this driver and still open
  bool root_nil_ = false;  // the first element is xsi:nil: an empty simple value stays none
  std::vector<Capture> captures_;
  std::optional<std::string> capture_kind_;  // the branch of the open capture, when it has one
  uint64_t skip_depth_ = 0;
  ActiveScalar scalar_;
  ScalarText scalar_text_;
  std::string scratch_;
  std::string entity_text_;
  std::optional<Value> result_;
  ValueList retired_;  // see replace_slot
};

}  // namespace

CoreError reader_error(const XmlError& error) {
  if (error.kind == XmlErrorKind::UnclosedAtEnd)
    return CoreError::schema_violation(std::string(kUnexpectedEnd));
  return CoreError::reader(error.message, error.position);
}

Result<Value> read_document(std::string_view input, const SchemaRef& root, uint32_t depth_limit,
                            RecordListener* listener, RecordSink* sink) {
  XmlTokenizer tokenizer(input);
  while (true) {
    auto event = tokenizer.next();
    if (!event || event->kind == XmlEventKind::EndOfInput) {
      if (listener != nullptr) listener->on_end();
      if (!event) return fail(reader_error(event.error()));
      return fail(CoreError::schema_violation(std::string(kUnexpectedEnd)));
    }
    if (event->kind == XmlEventKind::StartTag || event->kind == XmlEventKind::EmptyTag) {
      Driver driver(&tokenizer, depth_limit, listener, sink);
      return driver.read_element(*event, root, NamespaceScope::empty(), root->strict_root());
    }
  }
}

Result<Value> read_subtree(XmlTokenizer& tokenizer, const XmlEvent& start,
                           const SchemaRef& schema, uint32_t depth_limit,
                           const ScopeRef& parent_scope) {
  Driver driver(&tokenizer, depth_limit);
  return driver.read_element(start, schema, parent_scope, false);
}

Result<Value> read_empty_element(const XmlEvent& tag, const SchemaRef& schema,
                                 const ScopeRef& parent_scope) {
  Driver driver(nullptr, kDefaultDepthLimit);
  return driver.read_element(tag, schema, parent_scope, false);
}

}  // namespace quorbin::core
