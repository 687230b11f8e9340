/*
 * Parses command lines into a program, named switches and plain arguments, and writes them back
 * out. The Init methods turn their input into a QStringList and meet in InitFromList, which resets
 * the object first. Switches sit in a vector of pairs, so they keep the order they were added in,
 * and lookups scan it with case-sensitive names.
 */
#include "cef_app.h"

#include <QCoreApplication>
#include <QFile>

namespace {
// Splits a command-line text at blanks, keeping double-quoted runs together.
QStringList splitCommandLine(const QString &text)
{
    QStringList out;
    QString cur;
    // any records that a quote was seen in the current word, so an explicit "" survives as an
    // empty entry while a run of blanks yields nothing: a "" b gives three parts.
    bool quoted = false, any = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any || !cur.isEmpty())
                out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last word has no blank after it. An unclosed quote simply runs to the end of the text.
    if (any || !cur.isEmpty())
        out << cur;
    return out;
}
} // namespace

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    CefRefPtr<CefCommandLine> c = CreateCommandLine();
    // QCoreApplication::arguments() needs an application object; before one exists the kernel's
    // copy is read instead.
    if (QCoreApplication::instance()) {
        c->InitFromList(QCoreApplication::arguments());
    } else {
        // Arguments here are separated and ended by NUL bytes, so splitting leaves an empty last
        // piece. The filter that drops it also drops arguments that were empty. If the file cannot
        // be opened, the list stays empty.
        QFile f(QStringLiteral("/proc/self/cmdline"));
        QStringList args;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &a : f.readAll().split('\0'))
                if (!a.isEmpty())
                    args << QString::fromLocal8Bit(a);
        c->InitFromList(args);
    }
    return c;
}

CefRefPtr<CefCommandLine> CefCommandLine::Copy()
{
    CefRefPtr<CefCommandLine> c = CreateCommandLine();
    c->program_ = program_;
    c->switches_ = switches_;
    c->args_ = args_;
    return c;
}

void CefCommandLine::InitFromArgv(int argc, const char *const *argv)
{
    QStringList l;
    for (int i = 0; i < argc; ++i)
        l << QString::fromLocal8Bit(argv[i]);
    InitFromList(l);
}

void CefCommandLine::InitFromString(const CefString &command_line)
{
    InitFromList(splitCommandLine(command_line.toQString()));
}

void CefCommandLine::InitFromList(const QStringList &list)
{
    Reset();
    if (list.isEmpty())
        return;
    // The first entry is taken as the program, even if it begins with a dash.
    program_ = list.first();
    bool onlyArgs = false;
    for (int i = 1; i < list.size(); ++i) {
        const QString &a = list.at(i);
        if (onlyArgs) {
            args_ << a;
        } else if (a == QLatin1String("--")) {
            // A bare -- is dropped, and everything after it counts as an argument, dashes or not.
            onlyArgs = true;
        } else if (a.startsWith(QLatin1String("--")) || (a.startsWith(QLatin1Char('-')) && a.size() > 1)) {
            const QString body = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            // Only the first = splits: --a=b=c gives switch a with value b=c, while -x gives
            // switch x with an empty value. A lone - falls through to the arguments.
            const int eq = body.indexOf(QLatin1Char('='));
            AppendSwitchWithValue(eq < 0 ? body : body.left(eq), eq < 0 ? QString() : body.mid(eq + 1));
        } else {
            args_ << a;
        }
    }
}

void CefCommandLine::Reset()
{
    program_.clear();
    switches_.clear();
    args_.clear();
}

void CefCommandLine::GetArgv(std::vector<CefString> &argv)
{
    // Appends to the caller's vector without clearing it. Switches come out with two dashes, so
    // one read as -x returns as --x.
    argv.push_back(program_);
    for (const auto &s : switches_)
        argv.push_back(QStringLiteral("--") + s.first + (s.second.isEmpty() ? QString() : QLatin1Char('=') + s.second));
    for (const QString &a : args_)
        argv.push_back(a);
}

CefString CefCommandLine::GetCommandLineString()
{
    std::vector<CefString> argv;
    GetArgv(argv);
    QStringList parts;
    for (const auto &a : argv) {
        const QString s = a.toQString();
        // Quotes go round the whole part, so a switch whose value holds a blank becomes "--a=b c",
        // which splitCommandLine reads back as one word.
        parts << (s.contains(QLatin1Char(' ')) ? QLatin1Char('"') + s + QLatin1Char('"') : s);
    }
    return parts.join(QLatin1Char(' '));
}

bool CefCommandLine::HasSwitch(const CefString &name)
{
    for (const auto &s : switches_)
        if (s.first == name.toQString())
            return true;
    return false;
}

CefString CefCommandLine::GetSwitchValue(const CefString &name)
{
    for (const auto &s : switches_)
        if (s.first == name.toQString())
            return s.second;
    return CefString();
}

void CefCommandLine::GetSwitches(SwitchMap &switches)
{
    // Entries already in the caller's map stay unless a switch has the same name.
    for (const auto &s : switches_)
        switches[s.first] = s.second;
}

void CefCommandLine::AppendSwitchWithValue(const CefString &name, const CefString &value)
{
    // Names stay unique: a repeated switch takes the new value but keeps its first position, so
    // --a=1 --b --a=2 is stored as a=2, b.
    for (auto &s : switches_) {
        if (s.first == name.toQString()) {
            s.second = value.toQString();
            return;
        }
    }
    switches_.emplace_back(name.toQString(), value.toQString());
}

void CefCommandLine::GetArguments(ArgumentList &arguments)
{
    for (const QString &a : args_)
        arguments.push_back(a);
}
