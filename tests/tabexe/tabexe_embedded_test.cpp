/*
 * Covers the local layout, where TAVO.INI names no server. The first connect creates TABEXE.FDB as
 * a plain file through the embedded engine. A row holding accented text is then read back
 * unchanged through a fresh context and connection that rebuild() makes over the same install.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "tabexe_fixture.hpp"

namespace tavo {
namespace {

// The demo's default: TAVO.INI names no server, TABEXE.FDB is a local file
// opened by the embedded engine.
TEST(TabExeEmbedded, CreatedAndReopenedWithoutAServer) {
    const auto& engine = test::firebirdEmbedded();
    test::TabExeInstall inst(engine, "");
    auto r = inst.tab->abreConexaoTabEXE();
    ASSERT_TRUE(r) << r.error().message << "\n" << inst.logText();
    ASSERT_TRUE(inst.tab->Connected()) << inst.logText();
    // With no server, Database() is the bare file path with no "host:" prefix.
    EXPECT_EQ(inst.tab->Database(), inst.fdbFile());
    EXPECT_TRUE(inst.conexaoOK);
    EXPECT_TRUE(fileExists(inst.fdbFile()));
    AtualizacaoRow row;
    row.CODIGO = fb::Value::ofInt(1);
    row.ARQUIVO = fb::Value::ofText("AÇÃO.EXE");
    ASSERT_TRUE(inst.tab->cdsAtualizacaoGrava(row));
    inst.tab->Disconnect();

    // rebuild() destroys the old TConTabEXE before building the new one, so the second connect
    // opens the file the first connect left.
    inst.rebuild();
    ASSERT_TRUE(inst.tab->abreConexaoTabEXE());
    ASSERT_TRUE(inst.tab->Connected());
    auto again = inst.tab->cdsAtualizacaoAbre(1);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ((*again)->ARQUIVO, row.ARQUIVO);
}

}  // namespace
}  // namespace tavo
