// The one list of error and warning numbers: number, exit status, the name
// the code raises it by, and the message. kErrorTable (errors.cpp) and the
// ErrorCode constants below are both made from it, so they cannot drift apart.
#pragma once

namespace orvik {

// X(number, status, identifier, text)
//   status 0 marks a warning. A text ending in ": " takes the subject (a file
//   name, a constant) behind it; a text holding %s takes it in place. Where
//   two numbers share a text, the name says which check raises each.
#define ORVIK_ERROR_TABLE(X) \
    X(10, 0, E_CLOSE_NOT_OPEN, "Warning, Attempt To Close File Not Open: ") \
    X(2000, 2, E_FILE_NOT_FOUND, "File Not Found: ") \
    X(2025, 5, E_UNKNOWN_OPTION, "The Only Implementation Specific Options are 'd' & 'w'.") \
    X(2030, 5, E_SECOND_IFORM_FILE, "Only One Internal Form Utility File Allowed") \
    X(2040, 2, E_DAMAGED_IFORM, "Damaged Internal Form File: ") \
    X(2050, 2, E_WRITE_FAILED, "Unable To Write File: ") \
    X(3000, 3, E_STOP_WITHOUT_START, "Stop pattern without a start") \
    X(3010, 3, E_SECOND_STOP, "Already have a stop pattern") \
    X(4000, 4, E_UNUSED_COMMAND_VAR, "Command Line Variable Set - Not Used.") \
    X(4010, 4, E_WHILE_NO_LPAREN, "Missing Opening Parenthesis On 'while'.") \
    X(4020, 4, E_SWITCH_NO_LPAREN, "Missing Opening Parenthesis On 'switch'.") \
    X(4030, 4, E_BAD_REGEX, "Unable To Compile Regular Expression") \
    X(4040, 4, E_INTERNAL_ARRAY, "Internal Array Error.") \
    X(4050, 4, E_INCR_NEEDS_VARIABLE, "pre/post '++' or '--' Needs a Variable.") \
    X(4060, 4, E_DIVISION_BY_ZERO, "Division By Zero.") \
    X(4070, 4, E_RUN_UNDEFINED_SYMBOL, "Undefined Symbol.") \
    X(4080, 4, E_INTERNAL_200, "Internal Error #200") \
    X(4090, 4, E_DELETE_NO_ELEMENT, "Attempt To Delete Non-Existent Array Element.") \
    X(4095, 4, E_DELETEA_ELEMENT, "Attempt To Delete Array Element With 'deletea' Statement.") \
    X(4100, 4, E_CLOSE_FAILED, "Warning, Attempt To Close File Not Successful.") \
    X(4110, 0, E_STRIM_TOO_LONG, "'strim', String Exceeds Limits - Adjusting.") \
    X(4120, 4, E_NESTED_EXECUTE, "Cannot Nest 'execute' Function.") \
    X(4130, 0, E_SUB_RESULT_TOO_LONG, "'(g)sub' Function Result Exceeds Limits.") \
    X(4140, 4, E_BUILTIN_CALL_NO_RPAREN, "Missing ')' for Function Call.") \
    X(4160, 4, E_PRINTF_NEEDS_FORMAT, "[sf]printf Needs Format String As First Argument") \
    X(4170, 4, E_FORMAT_NO_ARGUMENT, "Format Specifications Exceed Arguments To Print.") \
    X(4180, 4, E_FORMAT_ENDS_AT_WIDTH_STAR, "Format Specifications Exceed Arguments To Print.") \
    X(4190, 4, E_FORMAT_ENDS_AT_LAST_STAR, "Format Specifications Exceed Arguments To Print.") \
    X(4220, 4, E_SUB_TARGET_NOT_VARIABLE, "Third Argument For '(g)sub' Function Must Be A Variable.") \
    X(4222, 4, E_FINDFILE_NEEDS_VARIABLE, "First Argument For 'findfile' Function Must Be A Variable.") \
    X(4224, 4, E_FINDFILE_ARRAY_TO_SCALAR, "'findfile' Function: Cannot Assign Array To Scalar") \
    X(4230, 4, E_SUBSTR_LENGTH_TOO_GREAT, "Excessive Length Specified, 'substr' Function.") \
    X(4240, 4, E_SUBSTR_START_TOO_GREAT, "Start Position Specified Too Great, 'substr' Function.") \
    X(4270, 4, E_ROTATE_NEEDS_ARRAY, "'rotate' Function Needs Array Variable As Argument.") \
    X(4280, 0, E_CENTER_WIDTH_TOO_GREAT, "Excessive Width Specified For 'center' Function - Adjusting.") \
    X(4290, 4, E_COPIES_COUNT_TOO_GREAT, "Excessive Copies Specified In 'copies' Function.") \
    X(4300, 4, E_COPIES_RESULT_TOO_LONG, "'copies' Function Return Exceeds Limits.") \
    X(4310, 4, E_DELETEC_COUNT_TOO_GREAT, "Excessive Characters Specified 'deletec' Function.") \
    X(4320, 4, E_DELETEC_START_TOO_GREAT, "Excessive Characters Specified 'deletec' Function.") \
    X(4330, 4, E_DELETEC_TEXT_TOO_LONG, "'deletec' Intermediate Result Exceeds Limits.") \
    X(4340, 4, E_INSERT_START_TOO_GREAT, "Start Position Specified Too Great, 'insert' Function.") \
    X(4350, 4, E_INSERT_TEXT_TOO_LONG, "'insert' Function Intermediate Result Exceeds Limits.") \
    X(4360, 4, E_INSERT_RESULT_TOO_LONG, "'insert' Function Return Exceeds Limits.") \
    X(4370, 4, E_OVERLAY_START_TOO_GREAT, "Start Position Specified Too Great, 'overlay' Function.") \
    X(4380, 4, E_OVERLAY_PAD_TOO_LONG, "'overlay' Function Result Exceeds Limits.") \
    X(4390, 4, E_OVERLAY_TEXT_TOO_LONG, "'overlay' Function Intermediate Result Exceeds Limits.") \
    X(4400, 4, E_OVERLAY_RESULT_TOO_LONG, "'overlay' Function Result Exceeds Limits.") \
    X(4410, 4, E_REMOVE_TEXT_TOO_LONG, "'remove' Function Intermediate Result Exceeds Limits.") \
    X(4420, 4, E_JUSTIFY_WIDTH_TOO_GREAT, "Excessive Width Specified For 'justify' Function.") \
    X(4430, 4, E_JUSTIFY_TOO_MANY_ELEMENTS, "Excessive Number Of Array Elements Specified 'justify' Function.") \
    X(4440, 4, E_BAD_CALL_INTERNAL, "Bad Function Call - Internal Error.") \
    X(4450, 4, E_USER_CALL_NO_RPAREN, "Missing ')' for Function Call.") \
    X(4460, 4, E_TOO_MANY_ARGUMENTS, "More Arguments For Function Than Defined. Function: %s.") \
    X(4470, 4, E_TOO_FEW_ARGUMENTS, "Less Arguments For User Function Than Defined. Function: '%s'.") \
    X(4480, 4, E_CONSTANT_FOR_ARRAY_PARAM, "Constant Passed For Function Array Parameter.") \
    X(4490, 4, E_LOCAL_LIST_MISALIGNED, "Internal Error - Misalignment Of Local List (   ).") \
    X(4500, 4, E_ARRAY_TO_ELEMENT, "Cannot Assign Array To Array Element.") \
    X(4510, 4, E_ARRAY_OP_SCALAR, "Array Cannot Operate on Scalar.") \
    X(4520, 4, E_ASSIGN_NEEDS_VARIABLE, "Assignment Operator Needs A Variable On Left.") \
    X(4530, 4, E_STACK_UNDERFLOW, "Stack Underflow") \
    X(4540, 4, E_FINDFILE_PATTERN_NOT_TEXT, "String Type Variable Needed For Pattern String - 'findfile' Function") \
    X(5030, 5, E_INTERNAL_3, "Internal Error #3.") \
    X(5040, 5, E_INTERNAL_2, "Internal Error #2.") \
    X(5050, 5, E_PATTERN_NEEDS_ACTION, "BEGIN/END/NOMATCH/INITIAL/FINAL Patterns or User Function Require An Action.") \
    X(5060, 5, E_SCAN_STACK_OVERFLOW, "Exceeded Internal Stack Size on Scan.") \
    X(5070, 5, E_SCAN_STACK_UNDERFLOW, "Underflow Internal Stack on Scan.") \
    X(5080, 5, E_CALL_NO_RPAREN, "Missing ')' For Function Call.") \
    X(5090, 5, E_CALL_WITHOUT_PARENS, "Function Call Without Parenthisized Argument List (%s).") \
    X(5100, 5, E_FPRINT_NEEDS_ARGUMENT, "'fprint' Function Takes A minimum Of 1 Argument.") \
    X(5110, 5, E_PRINTF_NEEDS_ARGUMENT, "printf and 'sprintf' Functions Take A Minimum Of 1 Argument.") \
    X(5120, 5, E_FPRINTF_NEEDS_TWO, "'fprintf' Function Needs A Minimum of Two Arguments.") \
    X(5130, 5, E_FGETLINE_NEEDS_VARIABLE, "Second Argument Of 'fgetline' Has To Be A Variable.") \
    X(5140, 5, E_GETLINE_NEEDS_VARIABLE, "Argument Of 'getline' Has To Be A Variable.") \
    X(5150, 5, E_SPLIT_NEEDS_VARIABLE, "split Function Needs Variable Name As Second Argument.") \
    X(5160, 5, E_ROTATE_NEEDS_VARIABLE, "'rotate' Function Needs Variable As Argument.") \
    X(5170, 5, E_JUSTIFY_NEEDS_VARIABLE, "'justify' Function Needs Variable As First Argument.") \
    X(5180, 5, E_SYM_NEEDS_VARIABLE, "'[pu]_sym' Function Needs Variable As Second Argument.") \
    X(5190, 5, E_BAD_FUNCTION_CALL, "Bad Function Call") \
    X(5200, 5, E_ARGUMENT_COUNT, "Improper Number Of Arguments, %s Function.") \
    X(5210, 5, E_ASSIGN_LEFT_NOT_VARIABLE, "Need Variable On Left Side Of Assignment.") \
    X(5220, 5, E_CONDITIONAL_NO_COLON, "Conditional Expression Error - Missing ':'") \
    X(5230, 5, E_IN_NEEDS_ARRAY, "'in' Operator Needs Array As Right Operand") \
    X(5240, 5, E_GROUP_NO_RPAREN, "Missing ')' in Expression Grouping.") \
    X(5250, 5, E_PRE_INCR_NEEDS_VARIABLE, "Pre-Increment/Decrement Operators Need Variable.") \
    X(5260, 5, E_UNDEFINED_SYMBOL, "Undefined Symbol.") \
    X(5270, 5, E_SUBSCRIPT_NEEDS_VARIABLE, "Need Variable for Array Reference") \
    X(5280, 5, E_MISSING_INDEX, "Missing Index For Array") \
    X(5290, 5, E_INDEX_NO_RBRACKET, "Missing ']' Terminating array index.") \
    X(5300, 5, E_POST_INCR_NEEDS_VARIABLE, "Post-Increment/Decrement Operators Need Variable.") \
    X(5310, 5, E_IF_NO_TEST, "'if' Keyword - No Expression To Test.") \
    X(5320, 5, E_IF_NO_RPAREN, "'if' Keyword - No Terminating ')' On Test Expression.") \
    X(5330, 5, E_WHILE_NO_RPAREN, "'while' Keyword - No Terminating ')' On Test Expression.") \
    X(5340, 5, E_DO_NO_WHILE, "Missing 'while' Part Of 'do'.") \
    X(5350, 5, E_DO_WHILE_NO_LPAREN, "Missing '(' On 'while' Part Of 'do'.") \
    X(5360, 5, E_DO_WHILE_NO_RPAREN, "Missing ')' On 'while' Part Of 'do'.") \
    X(5370, 5, E_DO_WHILE_NO_SEMI, "Missing ';' Terminating 'do - while'.") \
    X(5380, 5, E_FOR_NO_LPAREN, "Missing Opening Parenthesis On 'for'.") \
    X(5390, 5, E_FOR_CONDITION_NO_SEMI, "Improper Syntax - 'for' Conditional.") \
    X(5400, 5, E_FOR_STEP_NO_RPAREN, "Improper Syntax - 'for' Conditional.") \
    X(5410, 5, E_FOR_IN_NEEDS_VARIABLE, "'in' Operator Needs Variable As Left Operand in 'for' Expression.") \
    X(5420, 5, E_FOR_BAD_HEADER, "Improper Syntax - 'for' Conditional.") \
    X(5430, 5, E_BREAK_OUTSIDE_LOOP, "break/continue Keyword Outside Of Loop.") \
    X(5440, 5, E_RETURN_OUTSIDE_FUNCTION, "'return' Statement Outside Of User Function.") \
    X(5450, 5, E_TOO_MANY_LOCALS, "Exceeded Limits on Number of Local Variable Definitions (1).") \
    X(5460, 5, E_LOCAL_WITHOUT_NAMES, "No Variables Defined With 'local' Keyword.") \
    X(5470, 5, E_SWITCH_NO_RPAREN, "'switch' Keyword - No Terminating ')' On Expression.") \
    X(5480, 5, E_CASE_OUTSIDE_SWITCH, "'case/default Statement Without Switch Statement.") \
    X(5490, 5, E_SECOND_DEFAULT, "Multiple 'default' Statements in 'switch'.") \
    X(5500, 5, E_CASE_NO_COLON, "Missing ':' Following Expression On Case Label.") \
    X(5510, 5, E_DELETE_NEEDS_VARIABLE, "Need Variable For 'delete' Reference") \
    X(5520, 5, E_DELETEA_INDEXED, "'deletea' Statement Variable Cannot Be Indexed.") \
    X(5530, 5, E_DELETEA_NEEDS_VARIABLE, "Need Variable For 'deletea' Reference") \
    X(5540, 5, E_NO_SEMICOLON, "No ';' Terminating Statement.") \
    X(5550, 5, E_ACTION_STRINGS_INTERNAL, "Internal Compilation Error - Action Strings.") \
    X(5560, 5, E_SINGLE_LINE_ACTION_UNENDED, "Error On Single Line Action. No Termination.") \
    X(5570, 5, E_TOO_MANY_FUNCTIONS, "Too Many User Functions Defined.") \
    X(5580, 5, E_TOO_MANY_PARAMETERS, "Exceeded Limits on Number of Local Variable Definitions (2).") \
    X(5590, 5, E_FUNCTION_NAME_EXPECTED, "Expecting Function Name To Follow 'function' Keyword In Pattern.") \
    X(5600, 5, E_FUNCTION_REDEFINED, "Multi-Defined Function Name.") \
    X(5610, 5, E_PARAM_NAME_UNEXPECTED_NEXT, "Unexpected Symbol - Function Argument List Definition.") \
    X(5620, 5, E_PARAMS_NO_RPAREN, "Expecting ')' To Terminate Function Parameter List.") \
    X(5630, 5, E_PARAM_UNEXPECTED, "Unexpected Symbol - Function Argument List Definition.") \
    X(5640, 5, E_FUNCTION_NO_PARAMS, "Expecting Parenthesized Argument Definition List For Function.") \
    X(5650, 5, E_PATTERN_BAD_END, "Improper Syntax - Improper Ending For Pattern") \
    X(5670, 5, E_PARSE_1001, "Internal Parse Error: 1001.") \
    X(5680, 5, E_LOCAL_RESERVED_NAME, "Local Variable With Reserved Name.") \
    X(5690, 5, E_KEYWORD_MISUSED, "Improper Use of Keyword.") \
    X(5700, 5, E_VARARGS_OUTSIDE_FUNCTION, "User Function Variable Argument Keyword Outside Of User Function.") \
    X(5710, 5, E_VARARGS_NOT_DECLARED, "Variable Argument Keyword In User Function Defined Without Variable Number Of Arguments.") \
    X(5720, 5, E_VARARGS_NAME_GLOBAL, "Internal Error - Variable Argument List Variable.") \
    X(5730, 5, E_VARARGS_NAME_UNDEFINED, "Internal Error - Variable Argument List Variable.") \
    X(5740, 5, E_PARSE_1002, "Internal Parse Error: 1002.") \
    X(5742, 5, E_FLOAT_CONSTANT_RANGE, "Constant Exceeds Numerical Limits: ") \
    X(5744, 5, E_INT_CONSTANT_RANGE, "Constant Exceeds Numerical Limits: ") \
    X(5746, 5, E_POINT_CONSTANT_RANGE, "Constant Exceeds Numerical Limits: ") \
    X(5750, 5, E_PARSE_1003, "Internal Parse Error: 1003.") \
    X(5760, 5, E_EMPTY_REGEX, "Empty Regular Expression.") \
    X(5770, 5, E_REGEX_UNENDED, "Regular Expression - No Terminating /.") \
    X(5780, 5, E_PARSE_1004, "Internal Parse Error: 1004.") \
    X(5785, 5, E_QUOTED_LINE_IN_PATTERN, "Escape to Continue Quoted Line Not Allowed in Pattern.") \
    X(5788, 5, E_UTILITY_ENDS_EARLY, "Unexpected End-of-File While Scanning Utility.") \
    X(5790, 5, E_STRING_UNENDED, "String Constant - No Terminating \".") \
    X(5800, 5, E_PARSE_1005, "Internal Parse Error: 1005.") \
    X(5810, 5, E_CHAR_UNENDED, "Character Constant - No Terminating '.") \
    X(5820, 5, E_CHAR_TOO_LONG, "Character Constant Longer Than One Character") \
    X(5830, 5, E_ILLEGAL_POINT, "Lexical Error - Illegal '.'") \
    X(5840, 5, E_LEXICAL, "Lexical Error") \
    X(5850, 5, E_TOO_MANY_VARIABLES, "Exceeded Max. Limits On Number Of Variables.") \
    X(6000, 6, E_NO_MEMORY, "Unable To Allocate Memory") \
    X(6010, 6, E_NO_MEMORY_RESIZE, "Unable To Allocate Memory") \
    X(6030, 6, E_ACTION_TOO_LONG, "Action Too Long") \
    X(6070, 6, E_STACK_OVERFLOW, "Stack Overflow")

// Error numbers by name: report_error(E_DIVISION_BY_ZERO) raises 4060.
enum ErrorCode : unsigned {
// Turns one row of the list into one enumerator: X(4060, 4, E_DIVISION_BY_ZERO, ...) becomes
// "E_DIVISION_BY_ZERO = 4060,". The status and text are dropped here, while ORVIK_ERROR_ROW in
// errors.cpp keeps those two and drops the name, so a new column in the list means changing the
// parameters of both macros. The comma belongs to the macro because the list puts nothing between
// its rows; the one left after the last row, "E_STACK_OVERFLOW = 6070,", is legal at the end of an
// enum.
#define ORVIK_ERROR_ENUM(number, status, id, text) id = number,
    // Every value is given explicitly, so gaps such as 10 to 2000 are harmless and a row can be
    // inserted without renumbering the others. The compiler rejects a repeated name but accepts a
    // repeated number, since two enumerators may share a value; unique numbers in ascending order
    // are therefore a rule for whoever edits the list, because kErrorTable takes its row order
    // from it. The enum is unscoped with unsigned as its underlying type, so a name converts
    // without a cast to the unsigned number that report_error takes.
    ORVIK_ERROR_TABLE(ORVIK_ERROR_ENUM)
#undef ORVIK_ERROR_ENUM
};

}  // namespace orvik
