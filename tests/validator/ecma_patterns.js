#!/usr/bin/env node
// Writes data/ecma_patterns.json: each case's answer as ECMAScript gives it, new RegExp(pattern,
// "u").test(subject), or "SyntaxError" when the pattern does not compile. The unit tests run
// the same cases on the validator's engine without needing node. Run it again after
// changing the cases:   node tests/validator/ecma_patterns.js
//
// A case may say what the engine answers on purpose instead ("engine") and why ("why"); an
// "engine" of WithoutU is ECMAScript's answer without the "u" flag, recorded here as well.
"use strict";
const fs = require("fs");
const path = require("path");

const Refused = "SyntaxError";
const WithoutU = Symbol("ECMAScript without the u flag");

// [pattern, subject] or {pattern, subject, engine, why}.
const cases = [
  // A match may start at the "\n" of a "\r\n".
  ["\\W$", "a\r\n"], ["[^a-z]$", "abc\r\n"], ["[^\\r]", "\r\n"], ["^\\n", "\n"], ["\\n$", "a\r\n"],
  ["\\r\\n$", "a\r\n"], ["[\\n]", "\r\n"], ["^a$", "a\r\n"], ["^a\\r?$", "a\r"], ["b$", "a\r\nb"],
  // "." stops only at the four line terminators.
  ["^.$", "\u2028"], ["^.$", "\u2029"], ["^.$", "\n"], ["^.$", "\r"], ["^.$", "\u0085"], ["^.$", "\u00e9"],
  ["^.$", "\u{1F600}"], ["^..$", "\u{1F600}"], ["^.+$", "a\u2028b"], ["a.c", "a\u000bc"], ["^.$", "\f"],
  ["[.]", "a"], ["[.]", "."],
  // "\s", "\S", "\w", "\W", "\d", "\D", inside classes and out.
  ["^[\\S]$", "\u00a0"], ["^[\\S]$", "x"], ["^[^\\S\\n]$", "\u00a0"], ["^[^\\S\\n]$", "\n"],
  ["^[^\\S]$", "\u3000"], ["^\\s$", "\ufeff"], ["^\\s$", "\u0085"], ["^\\s$", "\u180e"], ["^\\s$", "\u200b"],
  ["^[\\s]+$", " \t\u2028\u2029\u202f\u205f"], ["^\\S+$", "\u00e9\u{1F600}"], ["^[\\W]$", "\u00e9"],
  ["^[\\W]$", "_"], ["^[^\\W]$", "\u00e9"], ["^[\\D]$", "\u0663"], ["^[^\\D]$", "7"], ["^\\w$", "\u017f"],
  ["^\\w$", "\u212a"], ["^[\\w-]+$", "a-b_c"], ["^[\\d\\s]+$", "1 2\u00a03"], ["^[^\\d\\s]$", "\u00a0"],
  ["\\bfoo\\b", "\u00e9foo\u00e9"], ["\\Bfoo", "\u00e9foo"], ["\\bé", "é"], ["^\\d{3}$", "\uff11\uff12\uff13"],
  // Property escapes ECMAScript names.
  ["^\\p{Letter}+$", "\u00c9t\u00e9"], ["^\\p{Lowercase_Letter}$", "\u00e9"], ["^\\p{Lowercase_Letter}$", "\u00c9"],
  ["^\\p{General_Category=Letter}$", "\u05d0"], ["^\\p{gc=Lu}$", "\u0391"], ["^\\p{gc=Lu}$", "\u03b1"],
  ["^\\p{Script=Greek}+$", "\u03b1\u03b2"], ["^\\p{Script=Greek}$", "a"], ["^\\p{sc=Cyrl}$", "\u0416"],
  ["^\\p{scx=Hira}$", "\u30fc"], ["^\\p{sc=Hira}$", "\u30fc"], ["^\\p{Script_Extensions=Latin}$", "a"],
  ["^\\p{L}$", "1"], ["^\\P{L}$", "1"], ["^\\p{LC}$", "\u01c5"], ["^\\p{Nd}+$", "\u0663\u0664"],
  ["^\\p{digit}$", "5"], ["^\\p{punct}$", "!"], ["^\\p{Any}$", "\u{10FFFD}"], ["^\\P{Any}$", "a"],
  ["^\\p{Assigned}$", "a"], ["^\\p{Assigned}$", "\u0378"], ["^\\P{Assigned}$", "\u0378"], ["^\\p{ASCII}+$", "abc~"],
  ["^\\p{ASCII}$", "\u0080"], ["^\\p{Alphabetic}$", "\u00aa"], ["^\\p{Alpha}$", "1"], ["^\\p{White_Space}$", "\u0085"],
  ["^\\p{Emoji}$", "\u{1F600}"], ["^\\p{Extended_Pictographic}$", "\u00a9"], ["^\\p{Uppercase}$", "\u2160"],
  ["^[\\p{L}\\p{Nd}_]+$", "\u00e9_\u0663"], ["^[^\\p{L}]$", "\u00e9"], ["^[^\\P{L}]$", "\u00e9"],
  ["^[\\P{L}a]$", "a"], ["^\\p{Zs}$", " "], ["^\\p{Cc}$", "\u0007"], ["^\\p{Co}$", "\ue000"],
  ["^\\p{Cn}$", "\u0378"], ["^\\p{Hex}$", "f"], ["^\\p{ID_Start}$", "\u2118"],
  // Names ECMAScript does not have, or not in this spelling.
  ["\\p{letter}", "a"], ["\\p{Greek}", "\u03b1"], ["\\p{Script=greek}", "\u03b1"], ["\\p{L&}", "a"],
  ["\\p{IsGreek}", "\u03b1"], ["\\p{sc=Hrkt}", "a"], ["\\p{Basic_Emoji}", "a"], ["\\p{Lu", "A"],
  ["\\p{General_Category}", "a"], ["\\p{gc=Greek}", "a"], ["\\p{sc=Lu}", "A"], ["\\p{}", "a"],
  {pattern: "^\\p{Changes_When_NFKC_Casefolded}$", subject: "A", engine: Refused,
   why: "the engine has no such property"},
  {pattern: "^\\p{sc=Kawi}$", subject: "\u{11F04}", engine: Refused,
   why: "a script newer than the engine's Unicode tables"},
  {pattern: "^\\p{L}$", subject: "\u088f", engine: false,
   why: "a letter added after Unicode 14, the version of the engine's tables"},
  // Escapes of code points.
  ["^\\uD83D\\uDE00$", "\u{1F600}"], ["^[\\uD83D\\uDE00]$", "\u{1F600}"], ["^\\u{1F600}$", "\u{1F600}"],
  ["^[\\uD83D\\uDE00-\\uD83D\\uDE4F]$", "\u{1F610}"], ["^\\u00e9$", "\u00e9"], ["^\\u{e9}$", "\u00e9"],
  ["^\\u{0000000e9}$", "\u00e9"], ["\\u{110000}", "a"], ["\\u{}", "a"], ["\\u12", "a"], ["\\uD83D", "\u{1F600}"],
  ["^\\uD83Dx$", "x"], ["^[\\uD800-\\uDFFF]$", "a"], ["^[^\\uD800-\\uDFFF]$", "a"], ["^\\x41$", "A"], ["\\x4", "A"],
  ["^\\cJ$", "\n"], ["^[\\cj]$", "\n"], ["\\c1", "c1"], ["[\\c1]", "c"], ["\\c", "c"], ["^\\0$", "\0"],
  ["\\00", "\0"], ["\\07", "\u0007"], ["^[\\0]$", "\0"], ["^[\\b]$", "\b"], ["^\\t\\f\\v$", "\t\f\u000b"],
  ["^\\/$", "/"], ["^[\\-]$", "-"], ["^\\.$", "a"], ["^\\$$", "$"], ["^[\\]]$", "]"],
  // Escapes only other syntaxes have.
  ["\\e", "\u001b"], ["\\a", "\u0007"], ["\\A", "a"], ["\\Z", "a"], ["\\z", "a"], ["\\h", " "], ["\\R", "\n"],
  ["\\Q.\\E", "."], ["\\N", "a"], ["\\pL", "a"], ["\\X", "a"], ["\\G", "a"], ["\\K", "a"],
  ["\\ ", " "], ["[\\B]", "a"], ["[\\1]", "1"], ["[\\e]", "e"],
  // Groups and syntax only other engines take.
  ["(?i)a", "A"], ["(?i:a)", "A"], ["a++", "aa"], ["a*+", "aa"], ["(?>a)", "a"], ["(*CR)a", "a"],
  ["(*UTF)a", "a"], ["(?P<n>a)", "a"], ["(?#note)a", "a"], ["(?|a)", "a"], ["(?R)", "a"], ["(?1)(a)", "aa"],
  ["(?x) a", "a"], ["(?'n'a)", "a"], ["[[:alpha:]]", "a"], ["^[[:alpha:]]$", "a"], ["^[[:alpha:]$", "p"],
  ["^[[:alpha:]$", "["], ["^[[:alpha:]$", "b"], ["a{", "a{"], ["a{1", "a"], ["{", "{"], ["}", "}"], ["]", "]"],
  ["a{,2}", "a"], ["a{2,1}", "aa"], ["a**", "a"], ["*a", "a"], ["(?=a)*", "a"], ["(?<=a)?b", "ab"],
  ["\\b+", "a"], ["^*", "a"], ["(", "a"], [")", "a"], ["(?", "a"], ["[a", "a"], ["[b-a]", "a"],
  ["[\\d-z]", "-"], ["[a-\\d]", "-"], ["\\", "a"], ["a|*", "a"],
  // Quantifiers, large counts included.
  ["^a{0,70000}$", "aaaa"], ["^a{2,70000}$", "a"], ["^a{1,70000}?b$", "aab"], ["^.{1,70000}$", "a\u2028"], ["^\\s{2,70000}$", "\u3000 "],
  ["^[a-z]{3,100000}$", "abc"], ["^a{65535,}$", "a"], ["^x{0,65535}$", ""], ["^a{70000}$", "a"],
  ["^(?:a|b){3}$", "aba"], ["^a{2}?$", "aa"], ["^a{2,}$", "aaaa"], ["^(a?){3}$", ""], ["^(?:a*)*$", "aaa"],
  ["^(a*)+b$", "aab"], ["a??b", "b"], ["^.*?$", "abc"], ["^a{0}$", ""],
  {pattern: "^a{99999999999999999999}$", subject: "a", engine: Refused,
   why: "repetition counts above 1000000 are refused: no subject the validator checks is that long"},
  {pattern: "^(?:ab){1,5000}$", subject: "ab", engine: Refused,
   why: "the engine writes a repeated group out once per repetition: too large at this count"},
  {pattern: "^(a){0,70000}$", subject: "aa", engine: Refused,
   why: "the engine repeats a capturing group at most 65535 times"},
  // Groups, back-references and names.
  ["^(?<year>\\d{4})-\\k<year>$", "2024-2024"], ["^(?<year>\\d{4})-\\k<year>$", "2024-2025"],
  ["^\\k<a>(?<a>x)$", "x"], ["\\k<b>(?<a>x)", "x"], ["\\k<a>", "a"], ["\\k", "k"], ["(?<a>x)(?<a>y)", "xy"],
  ["(?<a>x)|(?<a>y)", "x"], ["^(?<$é_1>a)\\k<$é_1>$", "aa"], ["^(?<\\u0061>a)\\k<a>$", "aa"], ["(?<1a>x)", "x"],
  ["(?<a-b>x)", "x"], ["(?<>x)", "x"], ["^(a)\\1$", "aa"], ["^(a)\\1$", "ab"], ["^\\1(a)$", "a"], ["^(a\\1)$", "a"],
  ["^(?:(a)|b)\\1$", "b"], ["\\2(a)", "a"], ["^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10$", "abcdefghijj"],
  ["(a)\\10", "a0"], ["^(?:(?!ab).)*$", "aab"], ["^(?:(?!ab).)*$", "aac"], ["^(?=.*\\d)(?=.*[a-z]).{6}$", "abc123"],
  ["^(?=.*\\d)(?=.*[a-z]).{6}$", "abcdef"],
  // A back-reference to a group inside a repetition: ECMAScript clears the group at each
  // repetition, the engine keeps its last capture, so where that can be read it is refused.
  ["^(?:(\\w)\\1)+$", "aabb"], ["^(?:(\\w)\\1)+$", "aabc"], ["^(\\w)+\\1$", "abb"], ["^(?:(a)b)+\\1$", "ababa"],
  ["^\\1(?:(a)|b)+$", "ab"], ["^(?:(a)|b)\\1$", "aa"],
  {pattern: "^(?:(a)|b)*\\1$", subject: "ab", engine: Refused, why: "the group may be left unset by a repetition"},
  {pattern: "^(?:\\1b|(a))+$", subject: "aab", engine: Refused, why: "read before the repetition sets it"},
  {pattern: "^(a\\1)+$", subject: "aa", engine: Refused, why: "read inside the group itself"},
  {pattern: "^(?:(a)?b)+\\1$", subject: "abb", engine: Refused, why: "the group may be skipped by a repetition"},
  {pattern: "^(?:(?!(a))b)+\\1$", subject: "bb", engine: Refused, why: "a negative lookaround never keeps the group"},
  // Lookbehind.
  ["(?<=a)b", "ab"], ["(?<=a)b", "cb"], ["(?<!a)b", "ab"], ["(?<!a)b", "cb"], ["(?<=ab|c)d", "abd"],
  ["(?<=\\$)\\d+", "$42"], ["(?<=^|,)x", "a,x"], ["(?<=\\p{Lu})\\d", "A1"],
  {pattern: "(?<=a+)b", subject: "aab", engine: Refused, why: "the engine takes only lookbehinds of fixed length"},
  {pattern: "(?<=a|bc*)d", subject: "bccd", engine: Refused,
   why: "the engine takes only lookbehinds of fixed length"},
  {pattern: "(?<=(a)\\1)b", subject: "aab", engine: Refused,
   why: "a back-reference in a lookbehind has no fixed length for the engine"},
  // Classes.
  ["^[]$", ""], ["[]", "a"], ["^[^]$", "\n"], ["^[^]$", "\u{1F600}"], ["^[a-]$", "-"], ["^[-a]$", "-"],
  ["^[a-c-e]$", "-"], ["^[\\u0041-\\u005a]+$", "XYZ"], ["^[^a-z]$", "\u00e9"], ["^[\u00e0-\u00ff]$", "\u00e9"],
  ["^[\\^]$", "^"], ["^[a^]$", "^"], ["^[\\[]$", "["], ["^[[]$", "["], ["^[\\x00-\\x7f]+$", "abc\u0080"],
  ["^[\u{1F600}-\u{1F64F}]$", "\u{1F610}"], ["^[^\u{1F600}]$", "\u{1F600}"], ["[\\s-a]", "a"],
  // Anchors, alternation, case.
  ["^A", "a"], ["a$", "a\n"], ["^a|b$", "xb"], ["^$", ""], ["^(?:)$", ""], ["a|", "x"], ["(?:a|)b", "b"],
  ["x+", "xxaayy"], ["^\\$\\d+(?:\\.\\d{2})?$", "$10.50"], ["^[a-z0-9-]{1,63}$", "my-host"],
  ["^([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})$", "11:22:33:44:55:66"], ["^[0-9]+[dmshw]$", "30m"],
  ["^\\S(|(.|\\n)*\\S)$", "a\nb"], ["^[a-zA-Z0-9+/]*={0,3}$", "YWJj"], ["/", "/"],
  // Script_Extensions=Common and Inherited leave out the characters Unicode gives other
  // scripts; Bidi_Mirrored holds the mirrored mathematical operators (characters of Unicode 14).
  ["^\\p{scx=Common}$", "\u0964"], ["^\\p{Script_Extensions=Zyyy}$", "\u30fc"], ["[\\p{scx=Common}]", "\u3001"],
  ["^\\p{scx=Inherited}$", "\u064b"], ["^\\p{scx=Qaai}$", "\u0951"], ["^\\p{scx=Zinh}$", "\u20d0"],
  ["^\\p{scx=Common}+$", "!\u00d7\u2200"], ["^\\p{sc=Common}$", "\u0964"], ["^\\p{sc=Zinh}$", "\u064b"],
  ["^\\p{scx=Deva}$", "\u0964"], ["^\\P{scx=Common}$", "\u0964"], ["^\\P{scx=Common}$", "!"],
  ["^[^\\p{scx=Common}]$", "\u3001"], ["^[\\P{scx=Zyyy}]$", "!"], ["^[^\\P{scx=Inherited}a]$", "\u064b"],
  ["^\\p{scx=Common}{2}$", "\u0964\u0965"], ["^\\p{Bidi_Mirrored}$", "\u2211"], ["^\\p{Bidi_M}$", "\u2201"],
  ["^\\p{Bidi_M}$", "\u221a"], ["^\\p{Bidi_M}$", "("], ["^\\p{Bidi_M}$", "a"], ["^\\P{Bidi_Mirrored}$", "\u2211"],
  ["^[\\p{Bidi_M}\\d]+$", "\u22111"], ["^[^\\P{Bidi_M}]$", "\u221a"], ["^[^\\p{Bidi_M}]$", "\u2140"],
  // A back-reference to a group in a repetition that can match the empty text: beyond the
  // minimum, ECMAScript fails an empty iteration, the engine keeps it and what it captured.
  // The empty text may come from "?", "*", "{0,n}", an empty alternative, an assertion, a
  // lookaround or a back-reference; a lookahead or lookbehind keeps the first way it
  // matches, which may differ as well. Elsewhere back-references are answered.
  ...[["^(a?)*\\1$", "a"], ["^(?:(a?))*b\\1$", "ab"], ["^(a|b|)*\\1$", "a"], ["^(a*)+\\1$", "a"],
      ["^(a?){0,3}\\1$", "a"], ["^(a{0,2})*\\1$", "a"], ["^(a?)*?\\1$", "a"], ["^(a?){2,3}\\1$", "aa"],
      ["^(?:(a)|$)*\\1$", "a"], ["^(?:(a)|\\b)*\\1$", "a"], ["^(?:(?=(a)))?\\1$", "a"],
      ["^a(?:(?<=(a)))?\\1$", "aa"], ["^(?:(?=(a))a?)*\\1$", "a"], ["^(b?)(?:(\\1))*\\2$", "b"],
      ["^(?:x|(a?)*)\\1$", "a"], ["^(?=(a?)*)\\1$", "a"], ["^(?=((?:a??)*))\\1$", "aaa"],
      ["^(?=(?:a??)*(a*))\\1$", "aaa"]].map(([pattern, subject]) => (
    {pattern, subject, engine: Refused, why: "an empty iteration: ECMAScript fails it, the engine keeps its captures"})),
  ["^(?:(a?)){2}\\1$", "a"], ["^(a?)\\1$", "aa"], ["^(?:(a?)\\1)*$", "aab"], ["^(?:(a?)\\1)*$", "aaaa"],
  ["^((a?)*)\\1$", "aa"], ["^(?:(a)b?)*\\1$", "aba"], ["^(?:(a?)x)*\\1$", "axa"], ["^(?=(a+))\\1$", "aaa"],
  ["^(?:(a?)){0}\\1$", "a"], ["^(a?)*$", "a"], ["^(?:(a?)b)+\\1$", "abb"], ["^(a*)b\\1$", "aabaa"],
  // An escape of ASCII punctuation that is not a syntax character means that character
  // without the "u" flag and in other dialects; the validator reads it so (only "u" refuses it).
  ...[["^\\-\\:\\#$", "-:#"], ["\\-", "-"], ["\\_", "_"], ["\\'", "'"], ["^\\_\\\"\\'$", "_\"'"],
      ["^\\,\\;\\<\\>\\=$", ",;<>="], ["^\\!\\%\\&\\`\\~\\@$", "!%&`~@"], ["^\\<$", "a"], ["^\\-$", "\\-"],
      ["^[\\w\\-.]+\\@[\\w\\-]+$", "a.b@c-d"], ["^[\\:\\_]+$", ":_"], ["^[\\#-\\%]$", "$"],
      ["^[\\#-\\%]$", "&"]].map(([pattern, subject]) => (
    {pattern, subject, engine: WithoutU, why: "the escape means the character itself in every reading but \"u\""})),
];

function expected(pattern, subject) {
  try {
    return new RegExp(pattern, "u").test(subject);
  } catch (e) {
    if (e instanceof SyntaxError) return Refused;
    throw e;
  }
}

const out = cases.map((c) => {
  const { pattern, subject, engine, why } = Array.isArray(c) ? { pattern: c[0], subject: c[1] } : c;
  const entry = { pattern, subject, ecma: expected(pattern, subject) };
  if (engine !== undefined) {
    const answer = engine === WithoutU ? new RegExp(pattern).test(subject) : engine;
    if (answer === entry.ecma) throw new Error(`${pattern}: marked as different but ECMAScript agrees`);
    Object.assign(entry, { engine: answer, why });
  }
  return entry;
});

// One case a line, every character beyond ASCII escaped, so the file reads the same anywhere.
const ascii = (v) => JSON.stringify(v).replace(/[\u007f-\uffff]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
const file = path.join(__dirname, "data", "ecma_patterns.json");
fs.writeFileSync(file, "[\n" + out.map(ascii).join(",\n") + "\n]\n");
console.log(`${out.length} cases written to ${file}`);
