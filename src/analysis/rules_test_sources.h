// The source files of the language rules' tests, one for each language,
// each using the constructs its rules name (their outlines are in
// rules_outline_test.cpp).
#pragma once

#include <string_view>

namespace norle::analysis {

// These raw strings end at the first `)"`, so that pair of characters must not appear inside them.
// The four using directives here cover the global, plain, static and alias forms.
inline constexpr std::string_view kCSharpSource = R"(global using System.Linq;
using System;
using static System.Math;
using M = System.Math;

namespace N {
    public class C<T> {
        private int a, b;
        public int P { get; set; }
        public C() {}
        public void Run() { int Local() => 1; }
        public delegate void D();
        public event Action Changed;
    }
    struct S { int x; }
    interface I { void F(); }
    enum E { A }
    record R(int X);
}
)";

// Puts at-rules that end in a semicolon beside ones with a block, and keeps a space before the
// comma in `a , b`, which tidying would remove.
inline constexpr std::string_view kCssSource = R"(@charset "utf-8";
@import url("x.css") screen;
:root { --c: red; }
a , b { color: red; }
@media (max-width: 10px) {
  a { x: y }
}
@supports (display: grid) { b {} }
@keyframes spin { from { a: b } }
@font-face { font-family: X; }
@scope (.a) { b {} }
@layer base;
)";

// One path is in single quotes and the other in double; `.a` nests a rule after an `@include`.
inline constexpr std::string_view kScssSource = R"(@use 'sass:math';
@forward "src/list";
$var: 1px;
@mixin m($a) { color: $a; }
@function f($x) { @return $x; }
.a {
  @include m(1);
  &:hover { c: d; }
}
@keyframes spin {}
%ph { g: h; }
)";

// Imports, constants, variables and types come both singly and in parenthesised groups. The
// receivers differ too: `s *Store[K, V]` has a name and type parameters, while `Server` and `*T`
// have no name.
inline constexpr std::string_view kGoSource = R"(package store

import "fmt"
import (
	"os"
	x "strings"
)

// Limits.
const (
	A = 1 // first
	B = 2
)
const C = 3
var v, w int
var (
	p = 1
	q, r = 2, 3
)
type (
	I interface{ M() }
	S struct{}
)
type Alias = int
type Named []int

func (s *Store[K, V]) Get(k K) V {
	return s.m[k]
}
func (Server) Start() {}
func (*T) Stop() {}
func Free(a int) int { return a }
)";

// `E` has a method after its constants while `Top` has constants alone, and `a, b` puts two fields
// in one declaration.
inline constexpr std::string_view kJavaSource = R"(package p;

import java.util.*;
import java.util.List;
import static java.lang.Math.max;

@interface Ann {}
/** A. */
public class A<T> extends B {
    int a, b;
    static final int K = 1;
    A() {}
    void m() {}
    static <U> U g(U u) { return u; }
    class Inner { void n() {} }
    enum E { X; void e() {} }
}
interface I {
    int C = 1;
    void f();
}
record R(int x) { void r() {} }
enum Top { A }
class Empty {}
)";

// `<?php` directly follows the opening parenthesis, since PHP takes text before the tag as plain
// output.
inline constexpr std::string_view kPhpSource = R"(<?php
namespace App\Models;

use Foo\Bar;
use function Baz\qux;
const X = 1, Y = 2;

interface I { public function f(); }
trait T { public $t; }
enum Suit { case Hearts; }
class C extends B implements I {
    const K = 1;
    public $p = 1, $q;
    private static ?int $r;
    public function __construct() {}
    function f() {}
}
function g() {}
)";

// Indentation is syntax here: moving `m` or `Inner` to the left margin would take them out of
// `Cls`.
inline constexpr std::string_view kPythonSource = R"("""Module doc."""
from __future__ import annotations
import os.path as p, sys
from . import x
from .a.b import c

X = 1
a.b = 2
type T = int


class Cls(Base):
    """Doc."""
    X = 1

    @dec
    @dec2(1)
    def m(self):
        return 1

    class Inner:
        pass


@decorator
def top():
    pass


class OnlyPass:
    pass
)";

// The Rust tests compare bytes from here, among them the blank line before `/// Shows Foo.` and
// the indentation of `#[inline]`. For modules, `decl` has no body, `empty` an empty one, and `a`
// has contents.
inline constexpr std::string_view kRustSource = R"(#![allow(dead_code)]
use std::collections::{A, B};
use a :: b;
use c::d as e;
extern crate alloc;

/// Shows Foo.
impl Display for Foo {
    fn fmt(&self, f: &mut Formatter) -> Result {
        write!(f, "foo")
    }
}

impl Foo {
    #[inline]
    pub fn m(&self) {}
    const N: usize = 1;
}

mod a {
    mac!();
    fn g() {}
}
mod decl;
mod empty {}
trait T {
    type Item;
    fn f(&self);
}
#[derive(Debug)]
struct S;
enum E { X }
union U { a: u32 }
type Alias = u8;
static G: u8 = 0;
const C: u8 = 0;
macro_rules! mac { () => {} }
fn main() {}
)";

// The extension, class, struct and enum share one node kind in the Swift rules and differ by
// keyword. The blank line before `extension Foo` is part of an expected text.
inline constexpr std::string_view kSwiftSource = R"(import Foundation
import struct Swift.Int
@testable import Foo
public import Bar

extension Foo {
    func f() {}
}
class C: Base {
    var p = 1
    init() {}
    func m() {}
}
struct S { let x: Int }
enum E {
    case a
    func g() {}
}
protocol P { func q() }
typealias T = Int
var g = 2
func top() {}
)";

// The unnamed class and `42` are both default exports and reach the name `default` by different
// branches. The `;` after `@field x: number` is expected in the footer of `C`, not in the field.
inline constexpr std::string_view kTypeScriptSource = R"(import x from "y";
import "./side-effect";
import fs = require("fs");
export * from './x';
export { a } from "./a";
export default class {
  constructor(private v: number) {}
  m(): void {}
  x = 1;
}
declare module 'foo' {}
declare module "bar" {
  export function f(): void;
}
declare function g(): void;
declare const K: number;
namespace N {
  const a = 1;
}
module.exports = 1;
export const z = 2, w = 3;
let v;
interface I { p: string; m(): void }
abstract class B { abstract q(): void; }
@dec
class C {
  @field x: number;
}
enum E { A }
type T = string;
function* gen() {}
export default 42;
)";

}  // namespace norle::analysis
