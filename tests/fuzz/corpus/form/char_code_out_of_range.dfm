object Form1: TForm1
  Caption = #65536
end
