// A PAW data set whose valence is not the one the calculation used moves every charge and
// Madelung energy by the difference. Each reader holds the data sets' valences against the
// calculation's own record of them, wherever one of the two is changed, and still accepts
// charged cells, whose electron count is the valences' sum less the charge.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "IO/dataSetValences.h"
#include "support/damagedRun.h"
#include "runLogCapture.h"
#include "support/sharedData.h"

namespace {

DamageCase textCase(const std::string& name, const std::string& file, const std::string& pattern,
                    const std::string& replacement, const std::string& expectedLogText) {
  DamageCase damageCase;
  damageCase.name = file + " " + name;
  damageCase.category = "data-set-valence";
  damageCase.apply = [file, pattern, replacement](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement)) << pattern;
  };
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

//! a case that sets tot_charge alike in the data file and in the pw.x input beside it, which
//! are held together: only the count against the valences can then refuse it
DamageCase chargeCase(const std::string& name, const std::string& dataFile, const std::string& input,
                      const std::string& inputPattern, const std::string& inputReplacement,
                      const std::string& charge, const std::string& expectedLogText) {
  DamageCase damageCase = textCase(name, dataFile, "<tot_charge>[^<]*<", "<tot_charge>" + charge + "<", expectedLogText);
  const auto dataFileDamage = damageCase.apply;
  damageCase.apply = [dataFileDamage, input, inputPattern, inputReplacement](const std::string& folder) {
    dataFileDamage(folder);
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + input, inputPattern, inputReplacement)) << inputPattern;
  };
  return damageCase;
}

//! a case that writes value over the 8-byte number at byte offset of record record (from 0)
//! of the Fortran file file
DamageCase recordCase(const std::string& name, const std::string& file, std::uintmax_t record,
                      std::uintmax_t offset, double value, const std::string& expectedLogText) {
  DamageCase damageCase;
  damageCase.name = file + " " + name;
  damageCase.category = "data-set-valence";
  damageCase.apply = [file, record, offset, value](const std::string& folder) {
    const std::string path = folder + "/" + file;
    damage::overwriteValue(path, damage::fortranRecordPayload(path, record) + offset, value);
  };
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

//! the ABINIT calculation tests/data/abinit/<name> with its data set dataSet beside it (the
//! "files" file names ../psp/<dataSet>), so that a copy is complete on its own
std::string abinitCalculation(const std::string& name, const std::string& dataSet) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "valences-abinit-" + name);
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/" + dataSet), copy + "/" + dataSet);
  if (!damage::replaceFirst(copy + "/" + name + ".files", "\\.\\./psp/" + dataSet, dataSet)) {
    throw std::runtime_error("the files file names no ../psp/" + dataSet);
  }
  return copy;
}

//! runs tervane on a copy of calculation and expects it to finish without an "ERROR: " line
void expectAccepted(const std::string& calculation, const std::string& name) {
  const std::string copy = copyCalculationFolder(calculation, "valences-accepted-" + name);
  std::ofstream(copy + "/tervanein") << quietControlText;
  const BoundedRun run = runTervaneBounded(copy);
  EXPECT_EQ(run.exitStatus, 0) << name << "\n" << run.runLog;
  EXPECT_EQ(run.runLog.find("ERROR: "), std::string::npos) << name << "\n" << run.runLog;
}

}  // namespace

// NiO of the AFM cell: 2 Ni of 10 and 2 O of 6 valence electrons make the 32 that pw.x counts.
TEST(DataSetValences, ElectronCountIsTheValencesSummedOverTheAtomsLessTheCharge) {
  dataSetValences::ValenceLedger ledger;
  const std::vector<std::string> atoms = {"Ni", "ni", "O", "O"};
  ledger.add("ni", 10.0, "Ni.UPF: PP_HEADER z_valence");
  EXPECT_FALSE(ledger.covers(atoms));
  ledger.add("O", 6.0, "O.UPF: PP_HEADER z_valence");
  ASSERT_TRUE(ledger.covers(atoms));
  EXPECT_DOUBLE_EQ(ledger.electronsOf(atoms), 32.0);
  EXPECT_NO_THROW(ledger.requireElectronCount(atoms, 0.0, 32.0, "neutral"));
  EXPECT_NO_THROW(ledger.requireElectronCount(atoms, 1.0, 31.0, "one electron taken away"));
  EXPECT_NO_THROW(ledger.requireElectronCount(atoms, -0.5, 32.5, "half an electron added"));

  RunLogCapture log;
  EXPECT_THROW(ledger.requireElectronCount(atoms, 0.0, 36.0, "data.xml gives nelec 36 with tot_charge 0"),
               std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: data.xml gives nelec 36 with tot_charge 0, but the data sets' valences add up "
                            "to 32 electrons (Ni.UPF: PP_HEADER z_valence 10 for 2 atoms, O.UPF: PP_HEADER "
                            "z_valence 6 for 2 atoms)"),
            std::string::npos)
      << log.text();
  EXPECT_THROW(ledger.requireElectronCount(atoms, 1.0, 32.0, "charged"), std::runtime_error);
  EXPECT_NE(log.text().find("32 electrons (Ni.UPF: PP_HEADER z_valence 10 for 2 atoms, O.UPF: PP_HEADER z_valence "
                            "6 for 2 atoms), 31 with the total charge taken off"),
            std::string::npos)
      << log.text();
}

TEST(DataSetValences, RecordedValenceAgreesToTheDigitsPrintedAndNoFurther) {
  // OUTCAR prints ZVAL with two decimals: 0.75 of a fractional hydrogen as 0.75, 1.33 as 1.33.
  EXPECT_NO_THROW(dataSetValences::requireRecordedValence(1.333333, "POTCAR", 1.33, "OUTCAR"));
  RunLogCapture log;
  EXPECT_THROW(dataSetValences::requireRecordedValence(6.0, "POTCAR: data set 1", 4.0, "OUTCAR: ZVAL of type 1"),
               std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: POTCAR: data set 1 gives 6 valence electrons, but OUTCAR: ZVAL of type 1 gives 4"),
            std::string::npos)
      << log.text();
}

// Every place of a QE calculation that writes a valence or the count: the data set, nelec and
// tot_charge of the data file. pw.x counted nelec 8 = 2 x 4 for Si, 8 for one Fe.
TEST(DataSetValences, ChangedValenceOfQuantumEspressoIsRefused) {
  const std::string dataFile = "si.save/data-file-schema.xml";
  const std::string dataSet = "si.save/Si.pbe-paw.UPF";
  runDamageCorpus(
      sourcePath("tests/data/qe/si"), quietControlText,
      {textCase("z_valence 6", dataSet, "z_valence=\"4[.0-9]*\"", "z_valence=\"6.0\"",
                "ERROR: ./si.save/data-file-schema.xml gives nelec 8 with tot_charge 0, but the data sets' valences "
                "add up to 12 electrons (./si.save/Si.pbe-paw.UPF: PP_HEADER z_valence 6 for 2 atoms)"),
       // a count the occupations do not hold is refused by them before the data sets are read
       textCase("nelec 9", dataFile, "<nelec>8[.0-9e]*<", "<nelec>9.0<",
                "hold 8 electrons per cell, not the 9 of the calculation (./si.save/data-file-schema.xml: nelec)"),
       chargeCase("tot_charge 1", dataFile, "si.scf.in", "&system", "&system\n  tot_charge = 1.0", "1.0",
                "ERROR: ./si.save/data-file-schema.xml gives nelec 8 with tot_charge 1, but the data sets' valences "
                "add up to 8 electrons (./si.save/Si.pbe-paw.UPF: PP_HEADER z_valence 4 for 2 atoms), 7 with the "
                "total charge taken off")});
  runDamageCorpus(sourcePath("tests/data/qe/fe"), quietControlText,
                  {textCase("z_valence 10", "fe.save/Fe.pbe-paw.UPF", "z_valence=\"8[.0-9]*\"", "z_valence=\"10\"",
                            "ERROR: ./fe.save/data-file-schema.xml gives nelec 8 with tot_charge 0, but the data "
                            "sets' valences add up to 10 electrons")});
  // One electron taken away: pw.x counted 7 = 2 x 4 - 1.
  runDamageCorpus(sourcePath("tests/data/qe/si_charged"), quietControlText,
                  {chargeCase("tot_charge 0", "si_charged.save/data-file-schema.xml", "si_charged.scf.in",
                              "tot_charge *= *1.0", "tot_charge = 0.0", "0.0",
                            "ERROR: ./si_charged.save/data-file-schema.xml gives nelec 7 with tot_charge 0, but the "
                            "data sets' valences add up to 8 electrons")});
}

// ABINIT writes the count into the main output and, with each data set's zion, into the _WFK
// header: 16 for one Fe, 2 x 4 - 1 = 7 for the Si cell of charge 1.
TEST(DataSetValences, ChangedValenceOfABINITIsRefused) {
  const std::string fe = abinitCalculation("fe", "Fe.xml");
  runDamageCorpus(
      fe, quietControlText,
      {textCase("valence 18", "Fe.xml", "valence=\"16.00\"", "valence=\"18.00\"",
                "ERROR: Fe.xml: atom valence gives 18 valence electrons, but fe_o_WFK (the header record of data set "
                "1, zionpsp) gives 16"),
       textCase("nelect 17", "fe.abo", "nelect:   1.60000000E\\+01", "nelect:   1.70000000E+01",
                "ERROR: fe.abo gives nelect 17 with charge 0, but the data sets' valences add up to 16 electrons "
                "(Fe.xml: atom valence 16 for 1 atom)"),
       recordCase("zionpsp 18", "fe_o_WFK", 5, 140, 18.0,
                  "ERROR: Fe.xml: atom valence gives 16 valence electrons, but fe_o_WFK (the header record of data "
                  "set 1, zionpsp) gives 18"),
       recordCase("nelect 17", "fe_o_WFK", 4, 8, 17.0,
                  "electrons per cell, not the 17 of the calculation (fe_o_WFK: nelect of its header)")});
  const std::string charged = abinitCalculation("si_charged", "Si.xml");
  runDamageCorpus(charged, quietControlText,
                  {textCase("charge 0", "si_charged.abo", "charge:   1.00000000E\\+00", "charge:   0.00000000E+00",
                            "ERROR: si_charged.abo gives nelect 7 with charge 0, but the data sets' valences add up "
                            "to 8 electrons (Si.xml: atom valence 4 for 2 atoms)"),
                   recordCase("charge 0", "si_charged_o_WFK", 4, 16, 0.0,
                              "ERROR: si_charged_o_WFK gives nelect 7 with charge 0 in its header, but the data sets' "
                              "valences add up to 8 electrons")});
}

// One element of two data sets: the first Si atom's data set holds 12 electrons, the second's
// 4, and ABINIT's header gives each type's zionpsp and nelect 16. The data sets named in the
// other order are not those the run used; a count other than their sum is refused.
TEST(DataSetValences, TwoDataSetsOfOneElementAreEachHeldAgainstTheirOwnType) {
  const std::string twoDataSets = abinitCalculation("si_two_psp", "Si_paw_pw_12el.xml");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), twoDataSets + "/Si.xml");
  ASSERT_TRUE(damage::replaceFirst(twoDataSets + "/si_two_psp.files", "\\.\\./psp/Si\\.xml", "Si.xml"));
  runDamageCorpus(
      twoDataSets, quietControlText,
      {textCase("data sets in the other order", "si_two_psp.files", "Si_paw_pw_12el\\.xml\\nSi\\.xml",
                "Si.xml\nSi_paw_pw_12el.xml",
                "ERROR: Si.xml: atom valence gives 4 valence electrons, but si_two_psp_o_WFK (the header record of "
                "data set 1, zionpsp) gives 12"),
       textCase("nelect 17", "si_two_psp.abo", "nelect:   1.60000000E\\+01", "nelect:   1.70000000E+01",
                "ERROR: si_two_psp.abo gives nelect 17 with charge 0, but the data sets' valences add up to 16 "
                "electrons")});
}

// VASP records each type's valence and data set title in vasprun.xml and the valence in OUTCAR.
TEST(DataSetValences, ChangedValenceOfVASPIsRefused) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  const std::string dataSet = "POTCAR: data set 1 (\"PAW_PBE Si 05Jan2001\")";
  DamageCase nelect = textCase("NELECT 5", "vasprun.xml", "<i name=\"NELECT\">\\s*4\\.0*<",
                               "<i name=\"NELECT\">      5.00000000<",
                               "ERROR: vasprun.xml: efermi is 9.894967 eV, but the occupations of vasprun.xml "
                               "(tetrahedra, ISMEAR -5 in vasprun.xml) hold 4.0000004 electrons per cell, not the 5 of "
                               "the calculation");
  // A count other than the valences' sum is a charged cell, which the valences do not refuse;
  // but this one's tetrahedron weights still add up to the 4 electrons the run had, and they
  // are held against the count.
  runDamageCorpus(
      calculation, quietControlText,
      {textCase("valence 6", "POTCAR", "^( PAW_PBE Si 05Jan2001\\s*\\n)\\s*4\\.0*", "$1 6.00000000000000000",
                "ERROR: " + dataSet + " gives 6 valence electrons, but vasprun.xml: the valence of atom type 1 in "
                "atomtypes gives 4"),
       textCase("atomtypes valence 6", "vasprun.xml", "<c>\\s*4\\.00000000</c><c> PAW_PBE",
                "<c>      6.00000000</c><c> PAW_PBE",
                "ERROR: " + dataSet + " gives 4 valence electrons, but vasprun.xml: the valence of atom type 1 in "
                "atomtypes gives 6"),
       textCase("atomtypes pseudopotential Si_d", "vasprun.xml", "<c> PAW_PBE Si 05Jan2001", "<c> PAW_PBE Si_d 06Sep2000",
                "ERROR: POTCAR: data set 1 is \"PAW_PBE Si 05Jan2001\", but vasprun.xml names \"PAW_PBE Si_d "
                "06Sep2000\" as the pseudopotential of type 1"),
       // in the data set's header and in the list alike, as a run with such a data set prints it
       textCase("ZVAL 6", "OUTCAR", "(POMASS[^\\n]*ZVAL\\s*=\\s*)4\\.000([\\s\\S]*Ionic Valenz\\s*\\n\\s*ZVAL\\s*=)\\s*4\\.00",
                "$16.000$2   6.00",
                "ERROR: " + dataSet + " gives 4 valence electrons, but OUTCAR: ZVAL of type 1 gives 6"),
       nelect});
}

// Cells of one electron less: the count pw.x and ABINIT wrote is the valences' sum less one.
TEST(DataSetValences, ChargedCellsAreAccepted) {
  expectAccepted(sourcePath("tests/data/qe/si_charged"), "qe-si_charged");
  expectAccepted(abinitCalculation("si_charged", "Si.xml"), "abinit-si_charged");
}
