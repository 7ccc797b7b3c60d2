#!/usr/bin/env python3
"""The catalogue check against small sources: each way of writing a message inline (in any
language, through a constant or a variable) must be named by its file, line and literal;
labels, comments, file names, formats and catalogue texts must be let be."""
import importlib.util
import pathlib
import sys
import tempfile
import unittest

spec = importlib.util.spec_from_file_location(
    "messages_in_catalogue", pathlib.Path(__file__).with_name("messages_in_catalogue.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

# (what, source, the line and literal the check must name)
INLINE = [
    ("static call", 'QMessageBox::warning(this, QStringLiteral("Заглавие"), QStringLiteral("Грешка при запис"));',
     (1, '"Грешка при запис"')),
    ("constructor", 'QMessageBox box(QMessageBox::Warning, QStringLiteral("Заглавие"), QStringLiteral("Файлът липсва"),\n'
     '                QMessageBox::Ok, this);',
     (1, '"Файлът липсва"')),
    ("constructor with new", 'auto *box = new QMessageBox(QMessageBox::Icon::Critical, title,\n'
     '                            QStringLiteral("Папката не е създадена"));',
     (2, '"Папката не е създадена"')),
    ("setText", 'QMessageBox box(this);\nbox.setWindowTitle(QStringLiteral("Заглавие"));\n'
     'box.setText(QStringLiteral("Да бъде ли изтрит отчетът?"));',
     (3, '"Да бъде ли изтрит отчетът?"')),
    ("setInformativeText", 'QMessageBox *box = new QMessageBox(this);\n'
     'box->setInformativeText(QStringLiteral("Файлът е заключен"));',
     (2, '"Файлът е заключен"')),
    ("next-line argument", 'm_prompter.showMessage(model::Prompter::Icon::Error,\n'
     '                       QStringLiteral("Не е намерен файл %1").arg(name));',
     (2, '"Не е намерен файл %1"')),
    ("question with a detail", 'if (ask(caption, QStringLiteral("Да се прекъсне ли %1?").arg(what)) == Answer::Yes)',
     (1, '"Да се прекъсне ли %1?"')),
    ("finding of a cell", 'm_findings.AddError(file, org, QStringLiteral("Сметки"), QStringLiteral("Грешна сума"));',
     (1, '"Грешна сума"')),
    ("line of the result window", 'm_findings.AddLine(QStringLiteral("Обработката е прекъсната."), heading);',
     (1, '"Обработката е прекъсната."')),
    ("finding of a read", 'addFinding(step, sheetName,\n           QStringLiteral("Липсва лист \\"%1\\"").arg(sheetName));',
     (2, '"Липсва лист \\"%1\\""')),
    ("a message holding an address",
     'QMessageBox::warning(this, title, QStringLiteral("Вижте https://tarselx.example/помощ")); // "бележка"',
     (1, '"Вижте https://tarselx.example/помощ"')),
    ("after an address in a string",
     'const QString site = QStringLiteral("https://tarselx.example"); // адресът\n'
     'QMessageBox::critical(this, site, QStringLiteral("Няма връзка със сайта"));',
     (2, '"Няма връзка със сайта"')),
    ("after a comment with a quote", '/* a "quoted" word */ showMessage(Icon::Warning, QStringLiteral("Внимание: %1"));',
     (1, '"Внимание: %1"')),
    ("raw string", 'showMessage(Icon::Error, QString::fromUtf8(R"(Файлът "%1" е повреден)"));',
     (1, 'R"(Файлът "%1" е повреден)"')),
    ("a text in English", 'QMessageBox::warning(this, title, QStringLiteral("Unable to write to %1").arg(file));',
     (1, '"Unable to write to %1"')),
    ("a named constant", 'namespace {\nconst QString kCouldNotStart = QStringLiteral("Could not be started.");\n}\n'
     'void f() { prompter.showMessage(Icon::Information, kCouldNotStart); }',
     (2, '"Could not be started."')),
    ("a constant of characters", 'constexpr char kText[] = "Отчетът липсва";\nAddLine(QString::fromUtf8(kText));',
     (1, '"Отчетът липсва"')),
    ("a local variable given its text later", 'QString text;\nif (failed)\n    text = QStringLiteral("Грешка при %1");\n'
     'm_prompter->ask(QString(), text.arg(what));',
     (3, '"Грешка при %1"')),
    ("a variable made with its text", 'const QString question(QStringLiteral("Continue?"));\nask(title, question);',
     (1, '"Continue?"')),
    ("a constant made of a constant", 'const QString kHead = QStringLiteral("Report ");\n'
     'const QString kLine = kHead + QStringLiteral("%1");\nAddLine(kLine.arg(n));',
     (1, '"Report "')),
    ("a word given to a catalogue text", 'AddLine(model::errorText(Fault::Unbalanced, {QStringLiteral("неравнен")}));',
     (1, '"неравнен"')),
]

# Sources in which the check must find nothing.
LET_BE = [
    ("a title", 'QMessageBox::warning(this, QStringLiteral("Действия"), refusal);'),
    ("a question's caption", 'm_prompter->ask(QStringLiteral("Потвърждение"), model::errorText(Fault::StopRunQuestion));'),
    ("a finding's category", 'm_findings.AddError(file, org, QStringLiteral("Сметки"), finding);'),
    ("a read finding's category", 'addFinding(step, QStringLiteral("Сметки"), message);'),
    ("a box's title and buttons", 'QMessageBox box(this);\nbox.setWindowTitle(QStringLiteral("Сравнение"));\n'
     'box.addButton(QStringLiteral("Затваряне"), QMessageBox::RejectRole);'),
    ("a label's text", 'QMessageBox box(this);\nm_label->setText(QStringLiteral("Папка с отчети:"));'),
    ("a box given only its parent", 'QMessageBox box(this);\nQLabel label(QStringLiteral("Име"));'),
    ("a comment", '// QMessageBox::warning(this, t, QStringLiteral("Грешка"));\n'
     '/* m_findings.AddLine(QStringLiteral("Бележка")); */'),
    ("a comment after the call", 'QMessageBox::warning(this, title, text); // "Грешка при запис"'),
    ("a character literal", "const QChar quote = '\"'; QMessageBox::warning(this, QStringLiteral(\"Заглавие\"), text);"),
    ("a text from the catalogue", 'const QString text = model::errorText(Fault::Busy, {name});\nAddLine(text);'),
    ("a file name made from a literal",
     'const QString rules = model::FileInFolder(dir, QStringLiteral("retcheck.xml"));\n'
     'AddLine(errorText(Fault::RulesNotFound, {rules}));'),
    ("a file name given to a catalogue text",
     'AddLine(model::errorText(Fault::FileNotFound, {QStringLiteral("TarselX.dat")}));'),
    ("a format", 'AddLine(errorText(Fault::RunTime, {time.toString(QStringLiteral("H:mm:ss"))}));'),
    ("separators", 'const QString text = lines.join(QStringLiteral("\\n"));\nshowMessage(Icon::Error, text + u", " + "%1");'),
    ("a detail's variable", 'const QString name = QStringLiteral("TarselX.dat");\nAddLine(kText.arg(name));'),
    ("a sink's declaration", 'void AddLine(const QString &text, const LineStyle &style = {}) override;\n'
     'QString text = QStringLiteral("Заглавие");'),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, source in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(source, encoding="utf-8")
        return list(check.findings(pathlib.Path(root)))


class MessagesInCatalogue(unittest.TestCase):
    def test_each_way_of_writing_a_message_inline_is_named_by_line_and_literal(self):
        for what, source, (line, literal) in INLINE:
            with self.subTest(what):
                self.assertEqual(run_check({"app/window.cpp": source}),
                                 [f"app/window.cpp:{line}: {literal} belongs in the catalogue"])

    def test_labels_comments_names_and_formats_are_let_be(self):
        for what, source in LET_BE:
            with self.subTest(what):
                self.assertEqual(run_check({"app/window.cpp": source}), [])

    def test_the_catalogues_hold_their_texts(self):
        inline = 'm_findings.AddLine(QStringLiteral("Бланката е попълнена..."));'
        self.assertEqual(run_check({"model/errorcatalogue.cpp": inline, "xl/core/error.cpp": inline,
                                    "model/other.cpp": inline}),
                         ['model/other.cpp:1: "Бланката е попълнена..." belongs in the catalogue'])


if __name__ == "__main__":
    unittest.main()
