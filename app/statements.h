#pragma once
// Every statement of the utility by its place in the program's code segment. The fatal error
// report names the statement that raised the error by this address, so the numbers are part of
// the program: a statement keeps its number when others come or go, and a new one takes a
// number of its own.

#include <cstdint>

namespace varno {

enum class Statement : std::uint16_t {
  // runUtility
  runShowStartScreen = 0x0010,
  runSetErrorTrap = 0x0018,
  runSetMaxWords = 0x0020,
  runSplitCommandLine = 0x0028,
  runParseSwitches = 0x0030,
  runConfirmPrompt = 0x0038,
  runPortPrompt = 0x0040,
  runSendModemCommand = 0x0048,
  // showStartScreen
  startClearScreen = 0x0070,
  startLocateCursor = 0x0078,
  startSetColor = 0x0080,
  startPrintTitle = 0x0088,
  startPrintBanner = 0x0090,
  // parseSwitches
  switchesApply = 0x00B8,
  switchesOpenLog = 0x00C0,
  // confirmPrompt
  confirmTestAssumeYes = 0x00E8,
  confirmPrintBlank = 0x00F0,
  confirmPrintQuestion = 0x00F8,
  confirmArmTimer = 0x0100,
  confirmEnableTimer = 0x0108,
  confirmReadKey = 0x0110,
  confirmFoldKey = 0x0118,
  confirmTestYes = 0x0120,
  confirmPrintYes = 0x0128,
  confirmTestNo = 0x0130,
  confirmAbortNo = 0x0138,
  // portPrompt
  portTestGiven = 0x0160,
  portPrintBlank = 0x0168,
  portPrintQuestion = 0x0170,
  portArmTimer = 0x0178,
  portEnableTimer = 0x0180,
  portReadKey = 0x0188,
  portFoldKey = 0x0190,
  portTestChoice = 0x0198,
  portPrintChoice = 0x01A0,
  portTestEnter = 0x01A8,
  portAbortNone = 0x01B0,
  // abortNo and abortNone
  abortPrintVerdict = 0x01D8,
  abortSetColor = 0x01E0,
  abortPrintBlank = 0x01E8,
  abortPrintAborted = 0x01F0,
  abortFinishRun = 0x01F8,
  // sendModemCommand
  sendDisableTimer = 0x0220,
  sendSelectTextMode = 0x0228,
  sendSetColorRed = 0x0230,
  announcePrintBlank = 0x0238,
  announcePrintPort = 0x0240,
  announceSetCommand = 0x0248,
  announcePrintBlankAfter = 0x0250,
  sendSetColorGrey = 0x0258,
  sendOpenChannel = 0x0260,
  sendPrintCommand = 0x0268,
  sendTestExitAfterSend = 0x0270,
  sendFinishRun = 0x0278,
  sendArmTimer = 0x0280,
  sendEnableTimer = 0x0288,
  sendReadReply = 0x0290,
  sendFilterReply = 0x0298,
  sendPrintReply = 0x02A0,
  // filterModemText
  filterFindBackspace = 0x02C8,
  filterReplaceBackspace = 0x02D0,
  filterFindLineFeed = 0x02D8,
  filterEraseLineFeed = 0x02E0,
  // finishRun
  finishDisableTimer = 0x0308,
  finishTestLog = 0x0310,
  finishTestSound = 0x0318,
  finishSetColorGreen = 0x0320,
  finishPrintBlank = 0x0328,
  finishPrintExitCode = 0x0330,
  finishSetColorGrey = 0x0338,
  finishEndProgram = 0x0340,
  // playExitTones
  tonesPlay = 0x0368,
  // errorTrap
  trapSaveNumber = 0x0390,
  trapPrintLine = 0x0398,
  trapTestEnd = 0x03A0,
};

}  // namespace varno
