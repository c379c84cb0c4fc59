; The setup program: a per-user install of Flipledger (no administrator rights) into the user's
; local Programs folder, with a Start menu shortcut, an entry in the installed apps list and an
; uninstaller that leaves the user's data alone.
;
;   makensis -DVERSION=1.2.0 -DPROGRAM_DIR=folder -DOUTPUT_FILE=Flipledger-1.2.0-setup.exe
;            -DICON=icon.ico [-DUPDATE_WAIT_SECONDS=30] setup.nsi
;
; PROGRAM_DIR holds flipledger.exe and WebView2Loader.dll.
;
; Its command line, besides NSIS's own /S (silent):
;   /P       passive: the progress only, no questions
;   /R       start the program once installed
;   /UPDATE  an in-place update: the program that started it may still be closing, so wait (at
;            most UPDATE_WAIT_SECONDS) until it has let go of its files; without /UPDATE a running
;            program ends the install at once. Either way nothing is replaced (exit code 2).
;   /ARGS    the rest of the command line, exactly as it stands, goes to the started program.
; The updater starts it with "/P /R /UPDATE /ARGS" and the program's own arguments.

!ifndef VERSION | PROGRAM_DIR | OUTPUT_FILE | ICON
  !error "define VERSION, PROGRAM_DIR, OUTPUT_FILE and ICON"
!endif
!ifndef UPDATE_WAIT_SECONDS
  !define UPDATE_WAIT_SECONDS 30
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh

!define IDENTIFIER "com.quorvex.flipledger"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\Flipledger.lnk"
; Beside the installed files while they are replaced: the new ones, then the old ones.
!define STAGING "$INSTDIR\setup-new"
!define BACKUP "$INSTDIR\setup-old"

Name "Flipledger"
OutFile "${OUTPUT_FILE}"
; An update goes where the installed copy is.
InstallDir "$LOCALAPPDATA\Programs\Flipledger"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Flipledger ${VERSION}"

Var Passive
Var Restart
Var Update
Var HandedOn
Var Started

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Reads /P, /R and /UPDATE (in any case) up to /ARGS, and keeps what follows /ARGS and its space.
Function ReadCommandLine
  ${GetParameters} $0
  StrLen $1 $0
  StrCpy $2 0
  ${Do}
    ; The next word: from the first character that is not a space to the next space, or
    ; between double quotes.
    ${DoWhile} $2 < $1
      StrCpy $3 $0 1 $2
      ${IfThen} $3 != " " ${|} ${ExitDo} ${|}
      IntOp $2 $2 + 1
    ${Loop}
    ${IfThen} $2 >= $1 ${|} ${ExitDo} ${|}
    StrCpy $4 " "
    ${If} $3 == '"'
      StrCpy $4 '"'
      IntOp $2 $2 + 1
    ${EndIf}
    StrCpy $5 $2
    ${DoWhile} $5 < $1
      StrCpy $3 $0 1 $5
      ${IfThen} $3 == $4 ${|} ${ExitDo} ${|}
      IntOp $5 $5 + 1
    ${Loop}
    IntOp $6 $5 - $2
    StrCpy $7 $0 $6 $2
    IntOp $2 $5 + 1
    ${If} $7 == "/ARGS"
      StrCpy $HandedOn $0 "" $2
      ${ExitDo}
    ${ElseIf} $7 == "/P"
      StrCpy $Passive 1
    ${ElseIf} $7 == "/R"
      StrCpy $Restart 1
    ${ElseIf} $7 == "/UPDATE"
      StrCpy $Update 1
    ${EndIf}
  ${Loop}
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $Passive 0
  StrCpy $Restart 0
  StrCpy $Update 0
  StrCpy $Started 0
  Call ReadCommandLine
FunctionEnd

Function SkipWhenPassive
  ${IfThen} $Passive == 1 ${|} Abort ${|}
FunctionEnd

; Starts the installed program with the handed-on arguments, once (/R and the finish page's
; box may both ask).
Function StartProgram
  ${IfThen} $Started == 1 ${|} Return ${|}
  StrCpy $Started 1
  SetOutPath "$INSTDIR"
  ClearErrors
  ${If} $HandedOn == ""
    Exec '"$INSTDIR\flipledger.exe"'
  ${Else}
    Exec '"$INSTDIR\flipledger.exe" $HandedOn'
  ${EndIf}
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Flipledger is installed but could not be started." /SD IDOK
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${IfThen} $Restart == 1 ${|} Call StartProgram ${|}
FunctionEnd

; Pushes 1 when no program holds FILE open (it is missing, or opens for writing with no sharing
; at all: a running program's file and its loaded libraries refuse that), otherwise 0.
!macro PUSH_FILE_IS_FREE FILE
  ${If} ${FileExists} "${FILE}"
    System::Call 'kernel32::CreateFileW(w "${FILE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r9'
    ${If} $9 = -1
      Push 0
    ${Else}
      System::Call 'kernel32::CloseHandle(p r9)'
      Push 1
    ${EndIf}
  ${Else}
    Push 1
  ${EndIf}
!macroend

; Pushes 1 when the program's files are free, otherwise 0. PREFIX is "" or "un." (the
; uninstaller's functions are its own). The uninstaller is left out: the uninstaller's copy
; that does the work starts while the one the user started may still be ending.
!macro DEFINE_FILES_ARE_FREE PREFIX
  Function ${PREFIX}FilesAreFree
    !insertmacro PUSH_FILE_IS_FREE "$INSTDIR\flipledger.exe"
    !insertmacro PUSH_FILE_IS_FREE "$INSTDIR\WebView2Loader.dll"
    Pop $0
    Pop $1
    IntOp $0 $0 & $1
    Push $0
  FunctionEnd
!macroend
!insertmacro DEFINE_FILES_ARE_FREE ""
!insertmacro DEFINE_FILES_ARE_FREE "un."

; Ends the install with TEXT (exit code 2), the new files removed and the installed ones as
; they were.
!macro FAIL TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  SetOutPath "$INSTDIR"
  RMDir /r "${STAGING}"
  Abort
!macroend

; Waits until no program holds the program's files: polled every 100 ms, for at most
; UPDATE_WAIT_SECONDS with /UPDATE, once without. Pushes 1 once they are free, 0 if they never were.
Function WaitForFiles
  StrCpy $R0 0
  StrCpy $R1 0
  ${IfThen} $Update == 1 ${|} IntOp $R1 ${UPDATE_WAIT_SECONDS} * 10 ${|}
  ${Do}
    Call FilesAreFree
    Pop $R2
    ${If} $R2 == 1
      Push 1
      Return
    ${EndIf}
    ${If} $R0 >= $R1
      Push 0
      Return
    ${EndIf}
    Sleep 100
    IntOp $R0 $R0 + 1
  ${Loop}
FunctionEnd

; Moves NAME from FROM to TO when it is there; a failure sets the error flag.
!macro MOVE_IF_PRESENT NAME FROM TO
  ${If} ${FileExists} "${FROM}\${NAME}"
    Rename "${FROM}\${NAME}" "${TO}\${NAME}"
  ${EndIf}
!macroend

; Puts the installed files back from the backup: the end of a replacement that failed.
Function RestoreBackup
  ${ForEach} $0 1 3 + 1
    ${If} $0 = 1
      StrCpy $1 "flipledger.exe"
    ${ElseIf} $0 = 2
      StrCpy $1 "WebView2Loader.dll"
    ${Else}
      StrCpy $1 "uninstall.exe"
    ${EndIf}
    ${If} ${FileExists} "${BACKUP}\$1"
      Delete "$INSTDIR\$1"
      Rename "${BACKUP}\$1" "$INSTDIR\$1"
    ${EndIf}
  ${Next}
  RMDir "${BACKUP}"
FunctionEnd

Section
  ${IfThen} $Passive == 1 ${|} SetAutoClose true ${|}
  ; The new files first, beside the installed ones; these are swapped in whole, or not at all.
  RMDir /r "${STAGING}"
  RMDir /r "${BACKUP}"
  SetOutPath "${STAGING}"
  ClearErrors
  File "${PROGRAM_DIR}/flipledger.exe"
  File "${PROGRAM_DIR}/WebView2Loader.dll"
  WriteUninstaller "${STAGING}\uninstall.exe"
  ${If} ${Errors}
    !insertmacro FAIL "The files of Flipledger could not be written to $INSTDIR."
  ${EndIf}

  Call WaitForFiles
  Pop $0
  ${If} $0 != 1
    ${If} $Update == 1
      !insertmacro FAIL "Flipledger did not close within ${UPDATE_WAIT_SECONDS} seconds, so it was not updated. Close it and run the setup program again."
    ${Else}
      !insertmacro FAIL "Flipledger is running. Close it and run the setup program again."
    ${EndIf}
  ${EndIf}

  CreateDirectory "${BACKUP}"
  ClearErrors
  !insertmacro MOVE_IF_PRESENT "flipledger.exe" "$INSTDIR" "${BACKUP}"
  !insertmacro MOVE_IF_PRESENT "WebView2Loader.dll" "$INSTDIR" "${BACKUP}"
  !insertmacro MOVE_IF_PRESENT "uninstall.exe" "$INSTDIR" "${BACKUP}"
  ${IfNot} ${Errors}
    !insertmacro MOVE_IF_PRESENT "flipledger.exe" "${STAGING}" "$INSTDIR"
    !insertmacro MOVE_IF_PRESENT "WebView2Loader.dll" "${STAGING}" "$INSTDIR"
    !insertmacro MOVE_IF_PRESENT "uninstall.exe" "${STAGING}" "$INSTDIR"
  ${EndIf}
  ${If} ${Errors}
    Call RestoreBackup
    !insertmacro FAIL "The files of Flipledger in $INSTDIR could not be replaced; the installed copy is unchanged."
  ${EndIf}
  ; The folder in use cannot be removed.
  SetOutPath "$INSTDIR"
  RMDir /r "${BACKUP}"
  RMDir "${STAGING}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\flipledger.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Flipledger"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\flipledger.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "quorvex"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes the program, its shortcut and its entry; the user's data (%APPDATA% and
; %LOCALAPPDATA%\com.quorvex.flipledger) stays, and so does anything else in its folder.
Section Uninstall
  SetShellVarContext current
  Call un.FilesAreFree
  Pop $0
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "Flipledger is running. Close it and uninstall it again." /SD IDOK
    Abort
  ${EndIf}
  Delete "$INSTDIR\flipledger.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
