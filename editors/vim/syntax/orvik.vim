" Vim syntax for Orvik utility files (*.ov): keywords, built-in functions and
" variables, the match operators ~~ and !~, regular expressions with {name}
" inserts, counted repetition, [!...] and paired [#...] classes, character
" constants, # comments and #include.
if exists("b:current_syntax")
  finish
endif

syntax case match

syntax keyword orvikStatement break case continue cycle delete deletea default do else
syntax keyword orvikStatement endfile exit for if in local next return switch while
syntax keyword orvikPattern BEGIN END function INITIAL INITIALIZE FINAL FINALIZE NOMATCH
syntax keyword orvikPattern GROUP
syntax keyword orvikFunction print fprint printf fprintf putc fputc getline fgetline getc
syntax keyword orvikFunction fgetc srchrecord fsrchrecord append findfile close get_FNR
syntax keyword orvikFunction length strupr strlwr match sub gsub index split substr srev
syntax keyword orvikFunction strim stran center copies deletec insert overlay remove
syntax keyword orvikFunction replace justify srange sprintf stime sdate jdn cal rotate
syntax keyword orvikFunction atan2 cos acos exp int log log10 sin asin sqrt cosh sinh
syntax keyword orvikFunction fract pi srand rand system execute pd_sym ud_sym e_type
syntax keyword orvikFunction resetre
syntax keyword orvikVariable RLENGTH CLENGTH MLENGTH RSTART CSTART MSTART FALSE FILENAME
syntax keyword orvikVariable FNR FS LONGEST_EXP NF NR OFMT OFS ORS RETAIN_FS RS TRANS_FROM
syntax keyword orvikVariable TRANS_TO TRUE DEGREES _arg_chk ARGC ARGI ARGV TRACE NG
syntax keyword orvikVariable CYCLE_COUNT MAX_CYCLE ENVIRON ECHO_INPUT Orvik_Path Gregorian
syntax keyword orvikVariable FILE_SORT SUBSEP MATCH_INDEX FILE_SEARCH FILE_SEARCH_PAT
syntax keyword orvikVariable SPAN_RECORDS FILEDATE FILETIME FILESIZE FILEPATH FILEATTR
syntax keyword orvikVariable FILEDATE_CREATE FILETIME_CREATE FILEDATE_LACCESS
syntax keyword orvikVariable FILETIME_LACCESS CONVFMT RT RECLEN FIELDWIDTHS FIELDFILL
syntax keyword orvikVariable IGNORECASE DELAY_INPUT_PARSE vargc vargv

" #include "file" or <file> (before comments, which also start with #).
syntax match orvikInclude /^\s*#include\>/ nextgroup=orvikIncludeFile skipwhite
syntax match orvikIncludeFile /"[^"]*"\|<[^>]*>/ contained
syntax match orvikComment /#\(include\>\)\@!.*$/ contains=orvikTodo,@Spell
syntax keyword orvikTodo TODO FIXME XXX contained

syntax match orvikNumber /\<0[xX]\x\+\>/
syntax match orvikNumber /\<\d\+\(\.\d*\)\=\([eE][-+]\=\d\+\)\=\>/
syntax match orvikNumber /\.\d\+\([eE][-+]\=\d\+\)\=\>/
syntax match orvikEscape /\\\(x\x\{1,2}\|\o\{1,3}\|.\)/ contained
syntax region orvikString start=/"/ skip=/\\\\\|\\"/ end=/"/ contains=orvikEscape oneline
syntax match orvikCharacter /'\(\\\(x\x\{1,2}\|\o\{1,3}\|.\)\|[^\\']\)'/ contains=orvikEscape

" A regular expression: a / where an operand may start (after an operator,
" an opening bracket, a comma or at the start of a line), up to the next
" unescaped /. Inside: {name} inserts, {n,m} counts, classes, @ and anchors.
syntax region orvikRegex matchgroup=orvikRegexDelim start=_\%(\%(^\|[-(,=!~&|?:;{}<>+*%^@[]\)\s*\)\@<=/_ skip=+\\\\\|\\/+ end=+/+ oneline contains=orvikRegexName,orvikRegexCount,orvikRegexClass,orvikRegexPaired,orvikRegexSpecial,orvikEscape
syntax match orvikRegexName /{[A-Za-z_$][A-Za-z_0-9]*}/ contained
syntax match orvikRegexCount /{\d\+,\d\+}/ contained
" A paired class is defined after the plain class so that it wins on [#.
syntax match orvikRegexClass /\[[!^]\=\]\=\([^]\\]\|\\.\)*\]/ contained
syntax match orvikRegexPaired /\[#\]\=\([^]\\]\|\\.\)*\]/ contained
syntax match orvikRegexSpecial /[.*+?|()@^$]/ contained

syntax match orvikOperator /\~\~\|!\~/
syntax match orvikField /\$\$\=/

highlight default link orvikStatement Statement
highlight default link orvikPattern PreProc
highlight default link orvikFunction Function
highlight default link orvikVariable Identifier
highlight default link orvikInclude Include
highlight default link orvikIncludeFile String
highlight default link orvikComment Comment
highlight default link orvikTodo Todo
highlight default link orvikNumber Number
highlight default link orvikString String
highlight default link orvikCharacter Character
highlight default link orvikEscape SpecialChar
highlight default link orvikRegex String
highlight default link orvikRegexDelim Delimiter
highlight default link orvikRegexName Special
highlight default link orvikRegexCount Special
highlight default link orvikRegexClass Special
highlight default link orvikRegexPaired Special
highlight default link orvikRegexSpecial Special
highlight default link orvikOperator Operator
highlight default link orvikField Special

let b:current_syntax = "orvik"
