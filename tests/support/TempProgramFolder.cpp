#include "support/TempProgramFolder.h"

#include "catalogue/CatalogueDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace tunelix::test {

TempProgramFolder::TempProgramFolder()
    : m_folder(m_dir.path())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
}

void writeFileAt(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write a fixture file: " + path.toStdString());
}

QByteArray readFileAt(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TempProgramFolder::writeFile(const QString &relative, const QByteArray &content) const
{
    writeFileAt(path(relative), content);
}

QByteArray TempProgramFolder::readFile(const QString &relative) const { return readFileAt(path(relative)); }

void TempProgramFolder::createCatalogue() const { catalogue::CatalogueDatabase::create(m_folder.catalogueDatabase()); }

} // namespace tunelix::test
