"""Binding of XML Schema documents to Python classes and back."""

from __future__ import annotations

from quorbin._any_element import AnyElement
from quorbin._generate import generate_classes
from quorbin._quorbin import (
    XmlIterator,
    ValidationError,
    XmlSchema,
    deserialize,
    deserialize_json,
    iterparse,
    json_to_xml,
    load_schema,
    serialize,
    serialize_json,
    validate,
    version,
    xml_to_json,
)
from quorbin._spans import RecordSpan, iterparse_span, split_records

__all__ = [
    "deserialize",
    "deserialize_json",
    "iterparse",
    "serialize",
    "serialize_json",
    "xml_to_json",
    "json_to_xml",
    "load_schema",
    "generate_classes",
    "validate",
    "ValidationError",
    "version",
    "XmlIterator",
    "XmlSchema",
    "AnyElement",
    "split_records",
    "iterparse_span",
    "RecordSpan",
]
__version__: str = version()
