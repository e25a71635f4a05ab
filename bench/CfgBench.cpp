// cfgbench [SECTIONS ...]: reads configuration files of so many table sections the way a rebuild
// run does (every section through one profile) and prints the time per section at each size.
// The figure should stay flat as the file grows.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ParaUnit.h"
#include "RunSettings.h"

namespace {

QByteArray Config(int sections) {
    QByteArray text = "[Settings]\r\nOperationMode=2\r\nDatabase=/tmp/\r\nLogFile=/tmp/x.log\r\n";
    for (int i = 1; i <= sections; ++i) {
        text += "\r\n[T" + QByteArray::number(i) + ".DBF]\r\nIndicesTotal=2\r\n";
        text += "Name1=NAME\r\nFields1=NAME\r\nOptions1=\r\n";
        text += "Name2=CODE\r\nFields2=CODE\r\nOptions2=Unique,Descending\r\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 3000, 10000, 30000, 100000};

    QTemporaryDir dir;
    const QString cfg = QDir(dir.path()).filePath(QStringLiteral("bench.cfg"));
    std::printf("%10s %12s %14s\n", "sections", "total ms", "us per section");
    for (const int n : sizes) {
        QFile f(cfg);
        if (!f.open(QIODevice::WriteOnly) || f.write(Config(n)) < 0) return 1;
        f.close();
        RunSettings.CfgFileName = cfg;
        RunSettings.OperationMode = 2;
        TTableList tables;
        const auto start = std::chrono::steady_clock::now();
        BuildTableList(tables);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (int(tables.size()) != n) return 1;
        FreeIndexDefsList(tables);
        std::printf("%10d %12.1f %14.2f\n", n, took.count() * 1e3, took.count() * 1e6 / n);
    }
    return 0;
}
