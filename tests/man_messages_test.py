#!/usr/bin/env python3
"""Checks a program's messages against its manual page, both ways.

Every message the program can print must be documented in the page, and every message
the page's DIAGNOSTICS section lists must be one the program can print.

What counts as a message of the program (read from its C++ sources):
  * the message argument of a call of one of the program's message functions (MESSAGE
    FUNCTIONS below: the reporter's info and warn, the fail helpers, the error types,
    fputs and fprintf);
  * a text stored in a message field (MESSAGE_FIELDS below: a field whose lines are
    printed later), by assignment or by push_back or emplace_back;
  * its text is built from string literals, named constants (constexpr const char*
    kName = "..." of the same file, else of any file of the program), `+`, literals next
    to a macro (the macro a placeholder) and printf conversions; any other operand (a
    variable, a call) stands for a placeholder that matches any text, and a %s whose
    argument is a literal or constant is replaced by that text; a message that the
    driver completes before printing it (COMPLETED below) is taken as completed;
  * each line of the text is a message of its own, except in a usage or help text (a
    constant whose name holds Usage or Help), of which only the first line counts; lines
    without a letter (a lone placeholder, "...: ...") pass another message through and
    are left out, as is the program's own prefix (PREFIX below);
  * inside the definition of a message function, or of a function that prints messages
    made elsewhere (PRINTING_FUNCTIONS below), a message that is not built from literals
    is passed on; anywhere else such a message is an error of this check, so that a new
    helper cannot hide the messages given to it.

What counts as documented (read from the page's roff source, fonts resolved, italic
words standing for the parts that vary):
  * each heading (.TP or .TQ line) of the DIAGNOSTICS section, or the texts quoted with
    \\(lq...\\(rq in it where it quotes them;
  * any text quoted with \\(lq...\\(rq anywhere in the page.
A message is documented when some documented text is an instance of it (its
placeholders filled in); a heading is printable when it is an instance of some message.

Usage: man_messages_test.py [--list] PROGRAM SOURCE_DIR   (PROGRAM: zok, zokz or zok-lexicon)
  --list  prints the messages found in the sources and the texts found in the page
"""

import pathlib
import re
import sys

PROGRAMS = {
    "zok": {
        "sources": ["src"],
        # the public interface, which the program calls none of, and the other program
        "exclude": ["src/api", "src/archive", "src/zokz"],
        "page": "man/zok.1",
        "prefix": "",
    },
    "zokz": {
        # the archive's refusals, which it prints; not the library's own stream failures
        "sources": ["src/zokz", "src/archive"],
        "exclude": ["src/archive/api_archive.cpp"],
        "page": "man/zokz.1",
        "prefix": "zokz: ",
    },
    "zok-lexicon": {
        "sources": ["tools"],
        "exclude": ["tools/lexicon_lines_main.cpp"],  # another tool
        "page": "man/zok-lexicon.1",
        "prefix": "zok-lexicon: ",
    },
}

# Message functions: the index of the argument that holds the message, and whether it is
# a printf format. The programs write their data through their own sinks, so whatever
# fputs and fprintf write is a message.
MESSAGE_FUNCTIONS = {
    "info": (0, True),
    "warn": (0, True),
    "refuse": (0, True),
    "refused": (1, False),
    "fail_dictionary": (0, False),
    "fail_dictionary_file": (0, False),
    "require_regular_file": (1, False),
    "open_dict": (1, False),
    "Error": (1, False),
    "runtime_error": (0, False),
    "UsageError": (0, False),
    "Refusal": (0, False),
    "FileFailure": (0, False),
    "say": (0, False),
    "fprintf": (1, True),
    "fputs": (0, False),
}

# Functions that print messages made elsewhere, which are collected where they are made:
# the driver's printers of a caught error and of a refused command line.
PRINTING_FUNCTIONS = {"print_error", "print_refusal"}

# Fields that hold lines printed later: the option lines and the refusal of the command
# line, the note printed after a failure, and a warning about the command line.
MESSAGE_FIELDS = {"optionLines", "refusal", "note", "warning", "warnings"}

HOLE = "\x00"  # a placeholder in a message text

# Messages printed completed: the driver names the run's own input or output after these
# failures (print_error in src/driver/cli.cpp), since the code that raises them cannot.
COMPLETED = {"kReadFailure": " " + HOLE, "kWriteFailure": " " + HOLE}

TOKEN = re.compile(
    r"""(?P<ws>\s+)|(?P<comment>//[^\n]*|/\*.*?\*/)|(?P<string>"(?:\\.|[^"\\\n])*")|"""
    r"""(?P<char>'(?:\\.|[^'\\\n])+')|(?P<ident>[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)|"""
    r"""(?P<number>\d[\w.']*)|(?P<punct>::|->|&&|\|\||[^\s\w])""",
    re.S,
)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}


def tokenize(text):
    tokens = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind not in ("ws", "comment"):
            tokens.append((kind, m.group(), line))
        line += m.group().count("\n")
    return tokens


def unescape(literal):
    body = literal[1:-1]
    out = []
    i = 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            c = body[i + 1]
            if c == "x":
                m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
                out.append(chr(int(m.group(), 16)))
                i += 2 + len(m.group())
                continue
            out.append(ESCAPES.get(c, c))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def matching(tokens, i):
    """Index of the bracket that closes the one at i."""
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j][1] in "([{":
            depth += 1
        elif tokens[j][1] in ")]}":
            depth -= 1
            if depth == 0:
                return j
    raise ValueError(f"unbalanced bracket at line {tokens[i][2]}")


def split_arguments(tokens, open_index):
    """The argument token lists of the call whose '(' is at open_index."""
    close = matching(tokens, open_index)
    args, current, depth = [], [], 0
    for tok in tokens[open_index + 1:close]:
        if tok[1] in "([{":
            depth += 1
        elif tok[1] in ")]}":
            depth -= 1
        if tok[1] == "," and depth == 0:
            args.append(current)
            current = []
        else:
            current.append(tok)
    if current:
        args.append(current)
    return args


def constants(tokens):
    """kName -> text of `constexpr const char* kName = "..." "...";` and the like."""
    found = {}
    for i, (kind, text, _) in enumerate(tokens):
        if kind == "ident" and re.fullmatch(r"k[A-Z]\w*", text) and i + 1 < len(tokens):
            j = i + 1
            if tokens[j][1] == "[":
                j += 2
            if j < len(tokens) and tokens[j][1] == "=":
                parts = []
                j += 1
                while j < len(tokens) and tokens[j][0] == "string":
                    parts.append(unescape(tokens[j][1]))
                    j += 1
                if parts and tokens[j][1] == ";":
                    found[text] = "".join(parts)
    return found


def bare(name):
    """A name without the namespaces that qualify it: core::kWriteFailure is kWriteFailure."""
    return name.split("::")[-1]


def literal_text(arg, consts):
    """The text of an argument made of literals and constants only, else None."""
    if all(t[0] == "string" for t in arg) and arg:
        return "".join(unescape(t[1]) for t in arg)
    if len(arg) == 1 and bare(arg[0][1]) in consts:
        return consts[bare(arg[0][1])]
    if len(arg) >= 3 and arg[0][1] == "std::string" and arg[1][1] == "(" and arg[-1][1] == ")":
        return literal_text(arg[2:-1], consts)
    return None


def template(arg, consts):
    """The message text of an argument expression, HOLE for each part that varies."""
    pieces, operand = [], []

    def flush():
        if not operand:
            return
        text = literal_text(operand, consts)
        if text is not None and len(operand) == 1 and bare(operand[0][1]) in COMPLETED:
            text += COMPLETED[bare(operand[0][1])]
        if text is None and all(t[0] in ("string", "ident") for t in operand) and any(
                t[0] == "string" for t in operand):
            # Literals next to a macro: "zok " ZOK_VERSION "\n".
            text = "".join(unescape(t[1]) if t[0] == "string" else consts.get(bare(t[1]), HOLE)
                           for t in operand)
        pieces.append(HOLE if text is None else text)
        operand.clear()

    depth = 0
    for tok in arg:
        if tok[1] in "([{":
            depth += 1
        elif tok[1] in ")]}":
            depth -= 1
        if tok[1] == "+" and depth == 0:
            flush()
        else:
            operand.append(tok)
    flush()
    return "".join(pieces)


CONVERSION = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp])")


def apply_format(fmt, args, consts):
    out, next_arg = [], 0
    pos = 0
    for m in CONVERSION.finditer(fmt):
        out.append(fmt[pos:m.start()])
        pos = m.end()
        if m.group() == "%%":
            out.append("%")
            continue
        value = args[next_arg] if next_arg < len(args) else None
        next_arg += 1
        text = literal_text(value, consts) if value is not None and m.group() == "%s" else None
        out.append(HOLE if text is None else text)
    out.append(fmt[pos:])
    return "".join(out)


def declares_parameters(args):
    """Whether every argument reads as a parameter (const char* format, int n, ...)."""
    def parameter(arg):
        if [t[1] for t in arg] == [".", ".", "."]:
            return True
        default = [k for k, t in enumerate(arg) if t[1] == "="]
        arg = arg[:default[0]] if default else arg  # ErrorKind kind = ErrorKind::Other
        return (len(arg) >= 2 and arg[-1][0] == "ident"
                and (arg[-2][0] == "ident" or arg[-2][1] in ("&", "*", "&&")))
    return bool(args) and all(parameter(a) for a in args)


def declaring_function(tokens, index, name):
    """The function whose nearest parameter list before tokens[index] declares name."""
    for j in range(index - 1, 0, -1):
        if tokens[j][1] == name and tokens[j - 1][0] == "ident" or tokens[j - 1][1] in ("&", "*"):
            if tokens[j][1] != name or tokens[j + 1][1] not in (",", ")"):
                continue
            depth = 0
            for k in range(j, -1, -1):
                if tokens[k][1] == ")":
                    depth += 1
                elif tokens[k][1] == "(":
                    if depth == 0:
                        return tokens[k - 1][1].split("::")[-1] if k > 0 else None
                    depth -= 1
    return None


def enclosing_function(tokens, index):
    """Name of the function whose body holds tokens[index]."""
    depth = 0
    for j in range(index, -1, -1):
        t = tokens[j][1]
        if t == "}":
            depth += 1
        elif t == "{":
            if depth > 0:
                depth -= 1
                continue
            k = j - 1
            while k >= 0 and tokens[k][1] in ("const", "override", "noexcept"):
                k -= 1
            if k >= 0 and tokens[k][1] == ")":
                depth_p, m = 0, k
                while m >= 0:
                    if tokens[m][1] == ")":
                        depth_p += 1
                    elif tokens[m][1] == "(":
                        depth_p -= 1
                        if depth_p == 0:
                            break
                    m -= 1
                name = tokens[m - 1][1] if m > 0 else ""
                if name not in ("if", "for", "while", "switch", "catch"):
                    return name.split("::")[-1]
    return None


def field_value(tokens, i):
    """The expression stored in the message field at tokens[i], or None when it is read."""
    after = [t[1] for t in tokens[i + 1:i + 4]]
    if after[:1] == ["="] and after[1:2] != ["="]:
        end = i + 2
        depth = 0
        while end < len(tokens) and not (tokens[end][1] == ";" and depth == 0):
            depth += tokens[end][1] in "([{" and tokens[end][1] != ""
            depth -= tokens[end][1] in ")]}" and tokens[end][1] != ""
            end += 1
        return tokens[i + 2:end]
    if after[:1] == ["."] and after[1:2] in (["push_back"], ["emplace_back"]) and after[2:] == ["("]:
        args = split_arguments(tokens, i + 3)
        return args[0] if args else None
    return None


def message_sites(tokens):
    """(index, function, message argument, printf arguments or None) for every call of a
    message function and every store into a message field."""
    for i, (kind, text, _) in enumerate(tokens):
        name = text.split("::")[-1]
        if kind != "ident":
            continue
        if name in MESSAGE_FIELDS:
            value = field_value(tokens, i)
            if value:
                yield i, name, value, None
            continue
        if name not in MESSAGE_FUNCTIONS:
            continue
        if i + 1 >= len(tokens) or tokens[i + 1][1] != "(":
            continue
        index, printf_like = MESSAGE_FUNCTIONS[name]
        args = split_arguments(tokens, i + 1)
        if declares_parameters(args):
            continue  # the declaration or definition of the function itself
        if index >= len(args):
            continue
        yield i, name, args[index], args[index + 1:] if printf_like else None


def all_constants(root, files):
    """The named constants of all files; a name defined twice with two texts is left out."""
    found, clashes = {}, set()
    for path in files:
        for name, text in constants(tokenize(path.read_text(encoding="utf-8", errors="replace"))).items():
            if found.setdefault(name, text) != text:
                clashes.add(name)
    return {name: text for name, text in found.items() if name not in clashes}


def program_messages(root, config, errors):
    """(template line, where) for every message of the program's sources."""
    messages = []
    files = []
    for d in config["sources"]:
        files += sorted((root / d).rglob("*.cpp")) + sorted((root / d).rglob("*.h"))
    excluded = [root / e for e in config["exclude"]]
    files = [f for f in files if not any(f == e or e in f.parents for e in excluded)]
    program_constants = all_constants(root, files)
    for path in files:
        tokens = tokenize(path.read_text(encoding="utf-8", errors="replace"))
        consts = {**program_constants, **constants(tokens)}
        where = path.relative_to(root)
        for i, name, arg, format_args in message_sites(tokens):
            line = tokens[i][2]
            text = template(arg, consts)
            if format_args is not None and HOLE not in text:
                text = apply_format(text, format_args, consts)
            if text == HOLE:
                if all(t[0] == "string" for t in arg):
                    continue  # a bare "%s": prints a message made elsewhere
                names = " ".join(t[1] for t in arg)
                function = enclosing_function(tokens, i)
                declarer = declaring_function(tokens, i, names) if len(arg) == 1 else None
                passing = MESSAGE_FUNCTIONS.keys() | PRINTING_FUNCTIONS
                if function in passing or declarer in passing:
                    continue  # a message function passing its own message on
                if declarer is not None:
                    errors.append(f"{where}:{line}: {declarer} passes its parameter {names} to "
                                  f"{name}: add {declarer} to MESSAGE_FUNCTIONS")
                else:
                    errors.append(f"{where}:{line}: cannot tell the message given to {name}: {names}")
                continue
            whole_text = len(arg) == 1 and arg[0][1] in consts and re.search(r"Usage|Help", arg[0][1])
            lines = [l for l in text.split("\n") if l.strip()]
            if whole_text:
                lines = lines[:1]
            for l in lines:
                l = " ".join(l.split())
                if config["prefix"] and l.startswith(config["prefix"]):
                    l = l[len(config["prefix"]):]
                if re.search(r"[A-Za-z]", l):
                    messages.append((l, f"{where}:{line}"))
    return messages


ROFF_CHARS = {"lq": "\u201c", "rq": "\u201d", "aq": "'", "mu": "\u00d7", "em": "\u2014",
              "en": "\u2013", "bu": "\u2022", "dq": '"', "oq": "'", "cq": "'"}
ITALIC_ON, ITALIC_OFF = "\x02", "\x03"


def roff_arguments(text):
    args, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
        elif text[i] == '"':
            j, arg = i + 1, []
            while j < len(text):
                if text[j] == '"' and text[j + 1:j + 2] == '"':
                    arg.append('"')
                    j += 2
                elif text[j] == '"':
                    break
                else:
                    arg.append(text[j])
                    j += 1
            args.append("".join(arg))
            i = j + 1
        else:
            j = text.find(" ", i)
            j = len(text) if j < 0 else j
            args.append(text[i:j])
            i = j
    return args


def roff_inline(text, italic):
    """Text with escapes resolved; italic runs wrapped in ITALIC_ON/OFF."""
    out = [ITALIC_ON] if italic else []
    font_italic = italic
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = text[i + 1:i + 2]
        if nxt == "f":
            font = text[i + 2:i + 3]
            i += 3
            if font == "(":
                font = text[i:i + 2]
                i += 2
            new_italic = font == "I"
            if new_italic != font_italic:
                out.append(ITALIC_ON if new_italic else ITALIC_OFF)
                font_italic = new_italic
        elif nxt == "(":
            out.append(ROFF_CHARS.get(text[i + 2:i + 4], ""))
            i += 4
        elif nxt in ("-", "e", "\\"):
            out.append("-" if nxt == "-" else "\\")
            i += 2
        elif nxt == " ":
            out.append(" ")
            i += 2
        else:  # \& \| \^ \c and the like print nothing
            i += 2
    if font_italic:
        out.append(ITALIC_OFF)
    return "".join(out)


ALTERNATING = {"BI": "BI", "IB": "IB", "RB": "RB", "BR": "BR", "IR": "IR", "RI": "RI"}


def roff_line(line):
    """The text that one line of the page puts on the page, italic marked."""
    if not line.startswith("."):
        return roff_inline(line, False)
    macro, _, rest = line[1:].partition(" ")
    args = roff_arguments(rest)
    if macro in ("B", "I"):
        return roff_inline(" ".join(args), macro == "I")
    if macro in ALTERNATING:
        fonts = ALTERNATING[macro]
        return "".join(roff_inline(a, fonts[k % 2] == "I") for k, a in enumerate(args))
    return None


def plain(text):
    """The page's text as a reader sees it: italic words as they are."""
    return " ".join(text.replace(ITALIC_ON, "").replace(ITALIC_OFF, "").split())


def quotes(text):
    return [plain(q) for q in re.findall("\u201c(.*?)\u201d", text)]


def page_messages(page):
    """(headings of DIAGNOSTICS, every quoted text), each as (text, line number)."""
    headings, quoted = [], []
    section = None
    heading_next = False
    lines = page.read_text(encoding="utf-8").split("\n")
    # Join the text of each paragraph so that quotes that span lines are found.
    paragraph = []
    for number, line in enumerate(lines, 1):
        if line.startswith('.\\"'):
            continue
        if line.startswith(".SH"):
            section = " ".join(roff_arguments(line[3:].strip()))
        if line.startswith((".TP", ".TQ")):
            heading_next = True
            continue
        text = roff_line(line)
        if text is None:
            paragraph.append("\n")
            continue
        paragraph.append(text + " ")
        if heading_next:
            heading_next = False
            if section == "DIAGNOSTICS":
                inner = quotes(text)
                headings += [(q, number) for q in inner] if inner else [(plain(text), number)]
    quoted = [(q, 0) for part in "".join(paragraph).split("\n") for q in quotes(part)]
    return headings, quoted


def pattern(message):
    return re.compile("".join(".+" if c == HOLE else re.escape(c) for c in message))


def show(message):
    return message.replace(HOLE, "<...>")


def main():
    listing = sys.argv[1:2] == ["--list"]
    program, root = sys.argv[1 + listing], pathlib.Path(sys.argv[2 + listing])
    config = PROGRAMS[program]
    errors = []
    messages = program_messages(root, config, errors)
    headings, quoted = page_messages(root / config["page"])
    if listing:
        for message, where in messages:
            print(f"message {where}: {show(message)}")
        for text, number in headings:
            print(f"heading {config['page']}:{number}: {text}")
        for text, _ in quoted:
            print(f"quoted {config['page']}: {text}")
        return 0
    documented = [t for t, _ in headings] + [t for t, _ in quoted]
    page = config["page"]

    if not messages:
        errors.append(f"no messages found in {', '.join(config['sources'])}")
    seen = set()
    for message, where in messages:
        if message in seen:
            continue
        seen.add(message)
        if not any(pattern(message).fullmatch(d) for d in documented):
            errors.append(f"{where}: not in {page}: \"{show(message)}\"")
    patterns = [pattern(m) for m, _ in messages]
    for heading, number in headings:
        if not any(p.fullmatch(heading) for p in patterns):
            errors.append(f"{page}:{number}: listed, but {program} never prints: \"{heading}\"")

    for e in errors:
        print("FAIL " + e)
    if not errors:
        print(f"{program}: all {len(seen)} messages are in {page}, and it lists "
              f"{len(headings)} that {program} prints")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
