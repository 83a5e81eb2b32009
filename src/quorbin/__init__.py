"""Binding of XML Schema documents to Python classes and back."""

from __future__ import annotations

from quorbin._any_element import AnyElement
from quorbin._quorbin import XmlIterator, deserialize, iterparse, serialize, version

__all__ = ["deserialize", "iterparse", "serialize", "version", "XmlIterator", "AnyElement"]
__version__: str = version()
